#include "ResizeVideoArithmetic.h"

#include "platform/foundation/DecimalText.h"

#include <QChar>
#include <QList>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace ResizeVideoArithmetic {

namespace {

bool isAsciiDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The digits read as a 32-bit float (the way the platform's floatValue reads them); a number
// beyond the float range becomes infinity.
float floatValue(const QString& asciiDigits)
{
    return std::strtof(asciiDigits.toLatin1().constData(), nullptr);
}

// trunc(value) when it is finite and a signed 64-bit integer holds it.
std::optional<std::int64_t> truncatedInt64(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// Every whole number up to 2^24 is a float; past it the float reading rounds.
constexpr qint64 kFloatExactLimit = qint64(1) << 24;

} // namespace

bool isDecimalDigitText(const QString& replacement)
{
    for (uint codePoint : replacement.toUcs4()) {
        if (QChar::category(codePoint) != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

FillIn fillInForEdit(Field edited, const QString& current, const QString& replacement, std::int64_t videoWidth,
                     std::int64_t videoHeight)
{
    if (replacement.isEmpty() && current.size() <= 1)
        return {FillIn::Kind::ClearBoth, {}};
    if (videoWidth == 0 || videoHeight == 0)
        return {};

    const QString newText = replacement.isEmpty() ? current.left(current.size() - 1) : current + replacement;
    const FillIn empty {FillIn::Kind::SetPartner, {}};
    if (!isAsciiDigits(newText))
        return empty;
    const std::int64_t from = edited == Field::Width ? videoWidth : videoHeight;
    const std::int64_t to = edited == Field::Width ? videoHeight : videoWidth;
    if (from < 0 || to < 0)
        return empty;
    if (newText.size() <= 8 && newText.toLongLong() <= kFloatExactLimit) {
        // Read as a 32-bit float and widened, which holds this number exactly.
        const double typed = static_cast<double>(floatValue(newText));
        const std::optional<std::int64_t> value = truncatedInt64(typed / static_cast<double>(from) * static_cast<double>(to));
        return value ? FillIn {FillIn::Kind::SetPartner, QString::number(*value)} : empty;
    }
    // Past 2^24 a float rounds the typed number; scale the digits exactly instead.
    const std::optional<QString> exact = DecimalText::scaled(newText, std::uint64_t(to), std::uint64_t(from));
    return exact ? FillIn {FillIn::Kind::SetPartner, *exact} : empty;
}

std::int64_t fieldValue(const QString& text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        index = 1;
    }
    if (index >= text.size())
        return 0;
    // Accumulate as a negative number so that the most negative value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int digit = c.unicode() - '0';
        if (value < (lowest + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest)
            return 0;
        return -value;
    }
    return value;
}

} // namespace ResizeVideoArithmetic
