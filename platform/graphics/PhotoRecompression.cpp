/*
 * Checks that there is a picture, gets its pixels at full size and encodes them once, each failing
 * step leaving through one helper that records the reason.
 */
#include "PhotoRecompression.h"

#include "JpegCodec.h"

namespace PhotoRecompression {

QByteArray jpegData(const UIImagePtr& photo, double compressionQuality, QString* error)
{
    // The empty array is the failure signal; the reason is written only when the caller passed
    // somewhere to put it.
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QByteArray();
    };
    if (!photo || photo->isEmpty())
        return fail(QStringLiteral("there is no picture"));
    const QImage pixels = photo->qImage();
    if (pixels.isNull())
        return fail(QStringLiteral("the picture cannot be decoded (its data is damaged)"));
    QString reason;
    const QByteArray bytes = graphics_detail::encodeJpeg(pixels, UIImage::jpegQuality(compressionQuality), &reason);
    if (bytes.isEmpty())
        return fail(QStringLiteral("the JPEG encoder failed: ") + reason);
    return bytes;
}

} // namespace PhotoRecompression
