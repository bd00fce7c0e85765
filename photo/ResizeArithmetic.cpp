/*
 * Does the number work for resizing a photo: it vets typed characters, derives the companion
 * field's text, and turns two typed texts into a bitmap size or a problem message. A resize passes
 * through fieldValue, targetSize, bitmapSize and checkTarget in that order; infinities and NaN
 * that arise on the way are settled in pixelSide. No state is kept between calls.
 */
#include "ResizeArithmetic.h"

#include "platform/foundation/DecimalText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace ResizeArithmetic {

namespace {

// Stricter than isDecimalDigitText, because from_chars reads ASCII digits only.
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
    // Cutting one unit of a pair would leave a lone high surrogate behind.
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

// Every whole number up to 2^24 is a float; past it the float reading rounds.
constexpr std::uint64_t kFloatExactLimit = std::uint64_t(1) << 24;

// A photo side the exact scaling can use: a whole number of points, at most 2^53.
bool isWholeSide(double side)
{
    // Beyond 2^53 not every whole number is a double, so a larger side may already be rounded.
    return side >= 1 && side <= 9007199254740992.0 && std::trunc(side) == side;
}

} // namespace

bool isDecimalDigitText(const QString& text)
{
    // Goes by code points because digits outside the basic plane take two UTF-16 units each.
    for (const char32_t codePoint : text.toUcs4())
        if (!QChar::isDigit(codePoint))
            return false;
    return true;
}

CompanionUpdate companionForEdit(const QString& current, const QString& replacement, Field edited, QSizeF photo)
{
    // Tested before the proportions, so deleting the last digit clears both fields even for a
    // photo with a zero side.
    if (replacement.isEmpty() && current.size() < 2)
        return {CompanionUpdate::Kind::ClearBoth, {}};
    // Written as negations so that a NaN side also counts as having no proportions.
    if (!(photo.width() > 0) || !(photo.height() > 0))
        return {};

    const QString typed = replacement.isEmpty() ? withoutLastCharacter(current) : current + replacement;
    const CompanionUpdate empty {CompanionUpdate::Kind::Set, {}};
    if (!isAsciiDigits(typed))
        return empty;
    const double from = edited == Field::Width ? photo.width() : photo.height();
    const double to = edited == Field::Width ? photo.height() : photo.width();

    const std::string digits = typed.toStdString();
    std::uint64_t whole = 0;
    const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // A number too long for 64 bits makes from_chars report an error and so falls through to the
    // exact scaling.
    if (status == std::errc() && end == digits.data() + digits.size() && whole <= kFloatExactLimit) {
        // Read as a 32-bit float and widened, which holds this number exactly.
        const double value = double(float(whole));
        // For a 4032 x 3024 photo, a typed width of 1001 gives 3024 * (1001 / 4032) = 750.75, cut
        // to 750.
        if (const std::optional<QString> text = integerPartText(to * (value / from)))
            return {CompanionUpdate::Kind::Set, *text};
        return empty;
    }

    // Past 2^24 a float rounds the typed number; scale the digits exactly instead.
    if (!isWholeSide(from) || !isWholeSide(to))
        return empty;
    if (const std::optional<QString> text = DecimalText::scaled(typed, std::uint64_t(to), std::uint64_t(from)))
        return {CompanionUpdate::Kind::Set, *text};
    return empty;
}

double fieldValue(const QString& text)
{
    const std::string s = text.toStdString();
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    // from_chars accepts a minus sign but no plus sign.
    if (begin != end && *begin == '+')
        ++begin;
    qint64 value = 0;
    const auto [stop, status] = std::from_chars(begin, end, value);
    // On overflow from_chars still moves past all the digits, so trailing text is caught here
    // first and reads 0, not infinity.
    if (begin == end || stop != end)
        return 0;
    if (status == std::errc::result_out_of_range)
        return *begin == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (status != std::errc())
        return 0;
    return double(value);
}

QSizeF targetSize(double w, double h, QSizeF photo, bool keepAspectRatio)
{
    if (!keepAspectRatio)
        return QSizeF(w, h);
    // For a 4000 x 3000 photo and 800 x 300 typed, the factors are 0.2 and 0.1; the smaller gives
    // 400 x 300.
    const double byWidth = w / photo.width();
    const double byHeight = h / photo.height();
    const double f = byHeight < byWidth ? byHeight : byWidth;
    return QSizeF(photo.width() * f, photo.height() * f);
}

qint64 pixelSide(double points)
{
    if (std::isnan(points) || points <= 0)
        return 0;
    if (points >= double(kUnboundedSide))
        return kUnboundedSide;
    // A side of 0.3 rounds to 0 and is lifted to 1.
    return std::max<qint64>(1, qint64(std::llround(points)));
}

QSizeF bitmapSize(QSizeF target)
{
    return QSizeF(double(pixelSide(target.width())), double(pixelSide(target.height())));
}

TargetProblem checkTarget(QSizeF target)
{
    const qint64 width = pixelSide(target.width());
    const qint64 height = pixelSide(target.height());
    if (width == 0 || height == 0)
        return TargetProblem::ZeroSide;
    // The side limits come first: they keep the product from overflowing when a side is
    // kUnboundedSide.
    if (width > kMaxTargetSide || height > kMaxTargetSide || width * height > kMaxTargetPixels)
        return TargetProblem::TooLarge;
    return TargetProblem::None;
}

QString problemMessage(TargetProblem problem)
{
    switch (problem) {
    case TargetProblem::ZeroSide:
        return QStringLiteral("Width and height must each be at least 1 pixel");
    case TargetProblem::TooLarge:
        return QStringLiteral("This size is too large. Width and height can be at most %1 pixels each, and %2 megapixels together")
            .arg(kMaxTargetSide)
            .arg(kMaxTargetPixels / 1'000'000);
    case TargetProblem::None:
        break;
    }
    return {};
}

} // namespace ResizeArithmetic
