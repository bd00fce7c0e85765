/*
 * Converts an image strip by strip, each strip small enough for Qt to convert in place, and copies
 * the strips into one result.
 */
#include "PixelFormat.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace {

// Qt splits a conversion only when it holds at least two pieces of 2^16 pixels.
constexpr qsizetype kUnsplitPixels = qsizetype(1) << 16;

} // namespace

QImage convertedOnThisThread(const QImage& image, QImage::Format format)
{
    if (image.isNull() || image.format() == format)
        return image;
    const int width = image.width();
    const int height = image.height();
    // A 4000-pixel row gives 65536 / 4000 = 16 rows a strip; rows wider than 65536 pixels still go
    // one at a time.
    const int rowsPerStrip = int(std::max<qsizetype>(1, kUnsplitPixels / width));
    if (rowsPerStrip >= height)
        return image.convertToFormat(format);
    QImage result(width, height, format);
    if (result.isNull())
        return {};
    const QList<QRgb> colours = image.colorTable();
    for (int top = 0; top < height; top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, height - top);
        // The strip borrows the source's rows; nothing is copied until it is converted.
        QImage strip(image.constScanLine(top), width, rows, image.bytesPerLine(), image.format());
        // A strip made from raw rows has no palette, so indexed pixels would lose their colours
        // without this.
        if (!colours.isEmpty())
            strip.setColorTable(colours);
        const QImage converted = strip.convertToFormat(format);
        if (converted.isNull())
            return {};
        // The smaller stride keeps each copy inside both rows.
        const qsizetype rowBytes = std::min(converted.bytesPerLine(), result.bytesPerLine());
        for (int y = 0; y < rows; ++y)
            std::memcpy(result.scanLine(top + y), converted.constScanLine(y), size_t(rowBytes));
    }
    // The result was built from bare pixels, so colour space, resolution and pixel ratio must be
    // carried over by hand.
    result.setColorSpace(image.colorSpace());
    result.setDotsPerMeterX(image.dotsPerMeterX());
    result.setDotsPerMeterY(image.dotsPerMeterY());
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}
