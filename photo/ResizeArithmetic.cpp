#include "ResizeArithmetic.h"

#include "platform/graphics/ImageIO.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace ResizeArithmetic {

namespace {

bool isAsciiDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// `text` without its last character (a surrogate pair counts as one character).
QString withoutLastCharacter(const QString& text)
{
    qsizetype cut = 1;
    if (text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate())
        cut = 2;
    return text.left(text.size() - cut);
}

// trunc(value) as decimal digits when it is a value a signed 64-bit integer holds.
std::optional<QString> integerPartText(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    return QString::number(qint64(whole));
}

} // namespace

bool isDecimalDigitText(const QString& text)
{
    for (const char32_t codePoint : text.toUcs4())
        if (!QChar::isDigit(codePoint))
            return false;
    return true;
}

CompanionUpdate companionForEdit(const QString& current, const QString& replacement, Field edited, QSizeF photo)
{
    if (replacement.isEmpty() && current.size() < 2)
        return {CompanionUpdate::Kind::ClearBoth, {}};

    const QString typed = replacement.isEmpty() ? withoutLastCharacter(current) : current + replacement;
    if (!isAsciiDigits(typed))
        return {};
    const std::string digits = typed.toStdString();
    float v = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (status != std::errc() || end != digits.data() + digits.size())
        return {};

    const double value = double(v);
    const double companion = edited == Field::Width ? photo.height() * (value / photo.width())
                                                    : photo.width() * (value / photo.height());
    const std::optional<QString> text = integerPartText(companion);
    if (!text)
        return {};
    return {CompanionUpdate::Kind::Set, *text};
}

qint64 fieldValue(const QString& text)
{
    const std::string s = text.toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+')
        ++begin;
    qint64 value = 0;
    const auto [stop, status] = std::from_chars(begin, end, value);
    if (status != std::errc() || stop != end || begin == end)
        return 0;
    return value;
}

QSizeF targetSize(double w, double h, QSizeF photo, bool keepAspectRatio)
{
    if (!keepAspectRatio)
        return QSizeF(w, h);
    const double byWidth = w / photo.width();
    const double byHeight = h / photo.height();
    const double f = byHeight < byWidth ? byHeight : byWidth;
    return QSizeF(photo.width() * f, photo.height() * f);
}

qint64 pixelSide(double points)
{
    if (!std::isfinite(points) || points <= 0)
        return 0;
    const double nearest = std::round(points);
    if (std::abs(points - nearest) <= 1e-4)
        return qint64(std::min(nearest, 9.0e18));
    return qint64(std::min(std::ceil(points), 9.0e18));
}

TargetProblem checkTarget(QSizeF target)
{
    const qint64 width = pixelSide(target.width());
    const qint64 height = pixelSide(target.height());
    if (width == 0 || height == 0)
        return TargetProblem::ZeroSide;
    if (width > kMaxTargetSide || height > kMaxTargetSide)
        return TargetProblem::SideTooLarge;
    if (width * height > ImageDecoding::kMaxPixels)
        return TargetProblem::TooManyPixels;
    return TargetProblem::None;
}

} // namespace ResizeArithmetic
