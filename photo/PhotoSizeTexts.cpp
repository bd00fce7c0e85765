/*
 * Formats byte counts and image sizes as short display texts.
 */
#include "PhotoSizeTexts.h"

#include <cmath>

QString wholeSizeText(qint64 bytes)
{
    if (bytes < 999000)
        return QString::number(bytes / 1000) + QStringLiteral(" kb");
    return QString::number(bytes / 1000000) + QStringLiteral(" mb");
}

QString fractionalSizeText(qint64 bytes)
{
    const float x = float(bytes);
    if (x < 999000.0f)
        return QString::asprintf("%0.2f kb", double(x / 1000.0f));
    // 999000 bytes give 0.999, which two decimals print as "1.00 mb".
    return QString::asprintf("%0.2f mb", double(x / 1000000.0f));
}

QString sizeText(QSizeF size)
{
    const auto integerPart = [](double side) {
        // A non-finite or huge side reads 0, because casting it to a 64-bit integer would be
        // undefined.
        return std::isfinite(side) && std::abs(side) < 9.0e18 ? qint64(std::trunc(side)) : qint64(0);
    };
    return QString::number(integerPart(size.width())) + QStringLiteral(" X ") + QString::number(integerPart(size.height()));
}
