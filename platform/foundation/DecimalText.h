// Exact arithmetic on numbers written as decimal digits, of any length. Pure functions; any
// thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace DecimalText {

// trunc(digits × numerator ÷ denominator) written in decimal digits without leading zeros
// ("0" for zero), computed exactly however many digits `digits` has. Empty when `digits` is not
// a non-empty run of ASCII digits or `denominator` is 0.
std::optional<QString> scaled(const QString& digits, std::uint64_t numerator, std::uint64_t denominator);

} // namespace DecimalText
