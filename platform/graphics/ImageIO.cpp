/*
 * Turns encoded photos into upright 32-bit images, or just into their header facts. File and
 * memory input share probeSource, which sniffs the format, reads the container header and enforces
 * the size limits; decodeData and verifyData go on only if that probe is valid. Decoding then
 * works out the result size, lets the format's codec decode near it, applies the orientation and
 * resamples what difference is left. Sizes exist in two frames, stored and upright, and
 * orientations 5 to 8 swap the sides between them. Failures come back as empty results with the
 * reason in the optional error string.
 */
#include "ImageIO.h"

#include "ByteSource.h"
#include "ContainerProbe.h"
#include "ExifReader.h"
#include "HeifCodec.h"
#include "JpegCodec.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"
#include "Resample.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>

namespace ImageDecoding {

using namespace graphics_detail;

namespace {

bool setError(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

Info probeSource(ByteSource& source, QString* error)
{
    if (source.size() == 0) {
        setError(error, QStringLiteral("the file is empty"));
        return {};
    }
    const Format format = sniffFormat(source.read(0, 64));
    ContainerHeader header;
    bool ok = false;
    switch (format) {
    case Format::JPEG: ok = readJpegHeader(source, &header, error); break;
    case Format::PNG: ok = readPngHeader(source, &header, error); break;
    case Format::WebP: ok = readWebpHeader(source, &header, error); break;
    case Format::HEIF: ok = readHeifHeader(source, &header, error); break;
    case Format::Unknown: setError(error, QStringLiteral("not an image in a supported format")); break;
    }
    if (!ok)
        return {};
    // The area test catches what the side test lets through: 60000 x 60000 is within 65500 a side
    // but is 3.6 gigapixels. The product is taken in 64 bits because it would overflow an int.
    const QSize s = header.storedSize;
    if (s.width() > kMaxSide || s.height() > kMaxSide || qint64(s.width()) * s.height() > kMaxPixels) {
        setError(error, QStringLiteral("%1 x %2 pixels is beyond the %3-megapixel limit")
                            .arg(s.width()).arg(s.height()).arg(kMaxPixels / 1'000'000));
        return {};
    }
    const ExifFields exif = readExif(header.exif);
    Info info;
    info.format = format;
    info.storedSize = s;
    // libheif applies HEIF's own rotation and mirroring; its EXIF orientation only repeats it.
    info.orientation = format == Format::HEIF ? 1 : exif.orientation;
    info.captureDate = exif.captureDate;
    info.hasAlpha = header.hasAlpha;
    return info;
}

// Decodes without copying the input: fromRawData only points at the caller's bytes, so they must
// stay alive until the read is done, and the buffer is opened read-only. The returned image has
// its own pixels.
QImage readWithQt(QByteArrayView data, const char* format, QString* error)
{
    QByteArray bytes = QByteArray::fromRawData(data.data(), data.size());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);   // orientation is applied by us, the same way for every format
    // The limit is in megabytes and allows 8 bytes a pixel, enough for 16-bit RGBA: 200,000,000 *
    // 8 / 1,048,576 is 1525 after truncation, plus one for the remainder.
    reader.setAllocationLimit(int(kMaxPixels * 8 / (1024 * 1024)) + 1);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        setError(error, QStringLiteral("%1 cannot be decoded: %2").arg(QLatin1String(format), reader.errorString()));
        return {};
    }
    return image;
}

QImage normalisedFormat(const QImage& image)
{
    const QImage::Format want = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return convertedOnThisThread(image, want);
}

} // namespace

QString formatName(Format format)
{
    switch (format) {
    case Format::JPEG: return QStringLiteral("JPEG");
    case Format::PNG: return QStringLiteral("PNG");
    case Format::WebP: return QStringLiteral("WebP");
    case Format::HEIF: return QStringLiteral("HEIF");
    case Format::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QSize Info::uprightSize() const
{
    return orientation >= 5 ? storedSize.transposed() : storedSize;
}

// Scales by the smaller side ratio for Fit and by the larger for Fill and Cover. For a 4000 x 3000
// image and a 400 x 400 target the ratios are 0.1 and 0.133, so Fit gives 400 x 300 and Fill 533 x
// 400. Exact returns before the f >= 1 test, which is why it alone can enlarge.
QSize resultSize(QSize upright, const Request& request)
{
    const QSize target = request.targetSize;
    if (upright.isEmpty() || !target.isValid() || target.isEmpty())
        return upright;
    const double fx = double(target.width()) / upright.width();
    const double fy = double(target.height()) / upright.height();
    if (request.scaling == Scaling::Exact)
        return target;
    const double f = request.scaling == Scaling::Fit ? std::min(fx, fy) : std::max(fx, fy);
    if (f >= 1.0)
        return upright;
    // The floor of 1 matters for extreme shapes: 10000 x 10 fitted into 100 x 100 scales by 0.01,
    // and its height would round to 0.
    return QSize(std::max(1, int(std::lround(upright.width() * f))), std::max(1, int(std::lround(upright.height() * f))));
}

Info probeFile(const QString& path, QString* error)
{
    FileSource source(path);
    if (!source.isOpen()) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, source.errorString()));
        return {};
    }
    return probeSource(source, error);
}

Info probeData(QByteArrayView data, QString* error)
{
    MemorySource source(data);
    return probeSource(source, error);
}

QImage decodeData(QByteArrayView data, const Request& request, QString* error)
{
    const Info info = probeData(data, error);
    if (!info.isValid())
        return {};
    const QSize upright = info.uprightSize();
    const QSize out = resultSize(upright, request);
    // Only Exact can trip this, since the other modes never exceed the upright size that the probe
    // has already limited.
    if (qint64(out.width()) * out.height() > kMaxPixels) {
        setError(error, QStringLiteral("%1 x %2 pixels is beyond the decode limit").arg(out.width()).arg(out.height()));
        return {};
    }
    const bool scaled = out != upright;
    // The JPEG decoder works on unrotated pixels, so its target is turned back into the stored
    // frame. With orientation 6, a 4000 x 3000 photo is 3000 x 4000 upright, and a 300 x 400
    // result is asked for as 400 x 300.
    const QSize storedOut = info.orientation >= 5 ? out.transposed() : out;

    QImage image;
    switch (info.format) {
    // For a 4000 x 3000 photo fitted to 400 x 300 the minimum is 800 x 600, so it is decoded at
    // 1/4 (1000 x 750) and resampled. Cover asks for 400 x 300 itself and gets 1/8, 500 x 375.
    case Format::JPEG:
        // Leave at least a 2x step for the resampler: DCT scaling alone is a per-block filter.
        // Cover takes the DCT scaling as it comes.
        if (request.scaling == Scaling::Cover)
            image = decodeJpeg(data, scaled ? storedOut : QSize(), error);
        else
            image = decodeJpeg(data, scaled ? (storedOut * 2).boundedTo(info.storedSize) : QSize(), error);
        break;
    case Format::PNG: image = readWithQt(data, "png", error); break;
    case Format::WebP: image = readWithQt(data, "webp", error); break;
    // The size is passed upright, not transposed, because libheif applies the rotation itself.
    // Bounding it matters for Exact, whose result may be larger than the image.
    case Format::HEIF: image = decodeHeif(data, scaled ? out.boundedTo(upright) : QSize(), error); break;
    case Format::Unknown: break;
    }
    if (image.isNull())
        return {};
    // The orientation goes first because `out` is an upright size; resampling before it would
    // stretch a quarter-turned image to the wrong sides.
    image = applyOrientation(normalisedFormat(image), info.orientation);
    const bool takenAsDecoded = request.scaling == Scaling::Cover && info.format == Format::JPEG;
    if (image.size() != out && !takenAsDecoded)
        image = resampleImage(image, out);
    // Decoder failures have already returned with their own reason, so a null image here comes
    // from the conversion, rotation or resampling.
    if (image.isNull())
        setError(error, QStringLiteral("out of memory for a %1 x %2 image").arg(out.width()).arg(out.height()));
    return image;
}

QImage decodeFile(const QString& path, const Request& request, QString* error)
{
    FileSource source(path);
    if (!source.isOpen()) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, source.errorString()));
        return {};
    }
    // Probe from the file first, so a bad header costs no read of the whole file.
    if (!probeSource(source, error).isValid())
        return {};
    // decodeData probes these bytes again, so its checks apply to what was actually read, even if
    // the file changed after the first probe.
    const QByteArray data = source.read(0, source.size());
    if (data.size() != source.size()) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, source.errorString()));
        return {};
    }
    return decodeData(data, request, error);
}

std::optional<QByteArray> readFile(const QString& path, QString* error)
{
    FileSource source(path);
    if (!source.isOpen()) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(path, source.errorString()));
        return std::nullopt;
    }
    QByteArray data = source.read(0, source.size());
    if (data.size() != source.size()) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, source.errorString()));
        return std::nullopt;
    }
    return data;
}

// The probe supplies the format that selects the completeness check, so data with an unreadable
// header fails before that pass.
bool verifyData(QByteArrayView data, QString* error)
{
    const Info info = probeData(data, error);
    if (!info.isValid())
        return false;
    return containerIsComplete(info.format, data, error);
}

// Copies each upright pixel from its stored position through an integer mapping, one 64 x 64 tile
// at a time. Orientation 1, values out of range and null images return the input itself, sharing
// its pixels.
QImage applyOrientation(const QImage& stored, int orientation)
{
    if (orientation < 2 || orientation > 8 || stored.isNull())
        return stored;
    // The copy loop moves whole 32-bit pixels, so other depths are converted first. The recursion
    // is one level deep: the converted image is either 32-bit or null, and null returns at the
    // top.
    if (stored.depth() != 32) {
        const QImage::Format format = stored.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        return applyOrientation(convertedOnThisThread(stored, format), orientation);
    }
    const int sw = stored.width(), sh = stored.height();
    const bool transposed = orientation >= 5;
    const QSize upright = transposed ? QSize(sh, sw) : QSize(sw, sh);
    QImage out = newImage(upright, stored.format());
    if (out.isNull())
        return {};
    // Stored position of upright pixel (x, y): sx = ax*x + bx*y + cx, sy = ay*x + by*y + cy.
    int ax = 1, bx = 0, cx = 0, ay = 0, by = 1, cy = 0;
    // Orientation 6 on a 4 x 3 image gives sx = y and sy = 2 - x. Upright (0, 0) therefore comes
    // from stored (0, 2), the bottom left corner, and upright (2, 3) from stored (3, 0), the top
    // right.
    switch (orientation) {
    case 2: ax = -1, cx = sw - 1; break;                                      // mirrored
    case 3: ax = -1, cx = sw - 1, by = -1, cy = sh - 1; break;                // rotated 180
    case 4: by = -1, cy = sh - 1; break;                                      // flipped
    case 5: ax = 0, bx = 1, ay = 1, by = 0; break;                            // transposed
    case 6: ax = 0, bx = 1, ay = -1, by = 0, cy = sh - 1; break;              // rotate 90 cw to show
    case 7: ax = 0, bx = -1, cx = sw - 1, ay = -1, by = 0, cy = sh - 1; break;  // transverse
    case 8: ax = 0, bx = -1, cx = sw - 1, ay = 1, by = 0; break;              // rotate 90 ccw to show
    }
    const auto* base = reinterpret_cast<const quint32*>(stored.constBits());
    // Counted in pixels, not bytes, to match the quint32 pointer.
    const qsizetype stride = stored.bytesPerLine() / 4;
    // For orientation 6 this is -stride: a step right in the result climbs one row in the source.
    const qsizetype stepX = ay * stride + ax;   // source step for one upright pixel to the right
    constexpr int kTile = 64;                   // tiles keep the column walks in cache
    for (int ty = 0; ty < upright.height(); ty += kTile) {
        const int yEnd = std::min(ty + kTile, upright.height());
        for (int tx = 0; tx < upright.width(); tx += kTile) {
            const int xEnd = std::min(tx + kTile, upright.width());
            for (int y = ty; y < yEnd; ++y) {
                auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
                const quint32* src = base + qsizetype(ay * tx + by * y + cy) * stride + (ax * tx + bx * y + cx);
                for (int x = tx; x < xEnd; ++x, src += stepX)
                    dst[x] = *src;
            }
        }
    }
    return out;
}

} // namespace ImageDecoding
