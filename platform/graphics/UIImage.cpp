/*
 * Builds image objects that hold either finished pixels or a decoder to run on demand, sometimes
 * with a small preview beside them. The factories fill the fields before handing the object out;
 * the pixel getters then choose between pixels, preview and decoder. Decoded pixels are not kept,
 * so each request that reaches the decoder runs it again. Only the list of JPEG encodings changes
 * later, and a mutex guards it.
 */
#include "UIImage.h"

#include "JpegCodec.h"
#include "Resample.h"
#include "UIGraphics.h"
#include "platform/foundation/Console.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace {

constexpr size_t kCachedEncodings = 3;

} // namespace

// Tries the SVG before the PNG. A file that exists but cannot be read falls through to the next
// type, and null means neither worked.
UIImagePtr UIImage::imageNamed(const QString& name)
{
    for (const char* ext : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(ext);
        if (!QFile::exists(path))
            continue;
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            continue;
        auto result = std::make_shared<UIImage>();
        result->m_size = image.size();
        result->m_pixels = image;
        result->m_name = name;
        return result;
    }
    return nullptr;
}

UIImagePtr UIImage::imageWithQImage(const QImage& image, double scale)
{
    if (image.isNull())
        return nullptr;
    // Written as a negated test so that NaN is caught along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1.0;
    auto result = std::make_shared<UIImage>();
    result->m_scale = scale;
    // The size is in points: 300 pixels at scale 2 make 150.
    result->m_size = QSizeF(image.width() / scale, image.height() / scale);
    result->m_pixels = image;
    return result;
}

// Returned as non-const so that the calling factory can still add the source data, path or exact
// size.
std::shared_ptr<UIImage> UIImage::lazyImage(QSize upright, ScaledDecoder decoder)
{
    auto result = std::make_shared<UIImage>();
    result->m_size = upright;
    result->m_decoder = std::move(decoder);
    return result;
}

UIImagePtr UIImage::imageWithData(const QByteArray& data)
{
    if (!ImageDecoding::verifyData(data))
        return nullptr;
    const ImageDecoding::Info info = ImageDecoding::probeData(data);
    // The decoder captures its own QByteArray, which shares the bytes and keeps them alive as long
    // as the decoder.
    auto result = lazyImage(info.uprightSize(), [data](const ImageDecoding::Request& request) {
        QString error;
        QImage image = ImageDecoding::decodeData(data, request, &error);
        if (image.isNull())
            Console::log(QStringLiteral("Error: image data cannot be decoded: ") + error);
        return image;
    });
    result->m_data = data;
    return result;
}

UIImagePtr UIImage::imageWithContentsOfFile(const QString& path)
{
    // The whole file is read once to verify it, but only the path is kept, so memory stays small
    // and later decodes go back to the file.
    const std::optional<QByteArray> bytes = ImageDecoding::readFile(path);
    if (!bytes || !ImageDecoding::verifyData(*bytes))
        return nullptr;
    const ImageDecoding::Info info = ImageDecoding::probeFile(path);
    if (!info.isValid())
        return nullptr;
    auto result = lazyImage(info.uprightSize(), [path](const ImageDecoding::Request& request) {
        QString error;
        QImage image = ImageDecoding::decodeFile(path, request, &error);
        if (image.isNull())
            Console::log(QStringLiteral("Error: image file cannot be decoded: ") + error);
        return image;
    });
    result->m_path = path;
    return result;
}

UIImagePtr UIImage::emptyImage()
{
    return std::make_shared<UIImage>();
}

// Makes a second object rather than changing the first, which others may be reading. Pixels, data
// and decoder are carried over; the JPEG encodings are not, so they are made afresh.
UIImagePtr UIImage::imageWithPreview(const UIImagePtr& image, const QImage& preview)
{
    if (!image || preview.isNull())
        return image;
    auto result = std::make_shared<UIImage>();
    result->m_size = image->m_size;
    result->m_scale = image->m_scale;
    result->m_name = image->m_name;
    result->m_pixels = image->m_pixels;
    result->m_decoder = image->m_decoder;
    result->m_data = image->m_data;
    result->m_path = image->m_path;
    result->m_preview = preview;
    return result;
}

bool UIImage::hasPixelsFor(QSize pixels) const
{
    return !heldPixelsFor(pixels).isEmpty();
}

QSize UIImage::heldPixelsFor(QSize pixels) const
{
    return heldPixels(pixels).size();
}

// Full pixels serve any requested size. A preview serves only sizes it covers on both sides: 200 x
// 200 is enough for 150 x 200 but not for 150 x 201. Null means a decode is needed.
QImage UIImage::heldPixels(QSize pixels) const
{
    if (!m_pixels.isNull())
        return m_pixels;
    if (!m_preview.isNull() && pixels.width() <= m_preview.width() && pixels.height() <= m_preview.height())
        return m_preview;
    return {};
}

// This decoder only knows full size, so even a small request runs it in full and then scales the
// result. A missing decoder gives a null image.
UIImagePtr UIImage::imageWithDecoder(QSizeF size, Decoder decoder, QByteArray sourceData)
{
    auto result = lazyImage(size.toSize(), [decoder = std::move(decoder)](const ImageDecoding::Request& request) {
        const QImage full = decoder ? decoder() : QImage();
        const QSize out = ImageDecoding::resultSize(full.size(), request);
        return full.isNull() || full.size() == out ? full : resampleImage(full, out);
    });
    // lazyImage was given a size rounded to whole numbers; this puts the exact one back.
    result->m_size = size;
    result->m_data = std::move(sourceData);
    return result;
}

QSize UIImage::pixelSize() const
{
    if (!m_pixels.isNull())
        return m_pixels.size();
    // Worked out from points and scale, so asking for the size never starts a decode.
    return QSizeF(m_size * m_scale).toSize();
}

QImage UIImage::qImage() const
{
    // The preview is passed over here because this getter promises full-size pixels.
    if (!m_pixels.isNull() || !m_decoder)
        return m_pixels;
    return m_decoder(ImageDecoding::Request{});
}

QImage UIImage::qImage(const ImageDecoding::Request& request) const
{
    // The preview is used only when there are no full pixels and it is at least as large as the
    // result, so it is never enlarged.
    if (!m_preview.isNull() && m_pixels.isNull()) {
        const QSize out = ImageDecoding::resultSize(pixelSize(), request);
        if (hasPixelsFor(out))
            return out == m_preview.size() ? m_preview : resampleImage(m_preview, out);
    }
    if (m_decoder)
        return m_decoder(request);
    const QSize out = ImageDecoding::resultSize(m_pixels.size(), request);
    return m_pixels.isNull() || out == m_pixels.size() ? m_pixels : resampleImage(m_pixels, out);
}

void UIImage::drawInRect(const QRectF& rect) const
{
    drawImageInRect(*this, rect);
}

int UIImage::jpegQuality(double q)
{
    // NaN would pass through both clamps, and converting it to int is undefined. Otherwise 0.8
    // becomes 80 and 0 becomes 1, the lowest quality.
    if (std::isnan(q))
        q = 0;
    return int(std::clamp(std::round(std::clamp(q, -1.0, 2.0) * 100.0), 1.0, 100.0));
}

QByteArray UIImage::jpegData(int quality) const
{
    quality = std::clamp(quality, 1, 100);
    {
        // The lock covers only the lookup. Decoding and encoding run without it, so a slow encode
        // does not hold up other threads.
        std::lock_guard lock(m_cacheMutex);
        for (const auto& [q, bytes] : m_jpegCache)
            if (q == quality)
                return bytes;
    }
    // Failures return without being stored, so the next call tries again.
    if (isEmpty())
        return {};
    const QImage pixels = qImage();
    if (pixels.isNull())
        return {};
    QString error;
    const QByteArray bytes = graphics_detail::encodeJpeg(pixels, quality, &error);
    if (bytes.isEmpty()) {
        Console::log(QStringLiteral("Error: JPEG encoding failed: ") + error);
        return {};
    }
    // Another thread may have stored the same quality during the encode, so the list must be
    // searched again before adding.
    std::lock_guard lock(m_cacheMutex);
    for (const auto& [q, cached] : m_jpegCache)
        if (q == quality)
            return cached;   // another thread finished first; keep handing out one encoding
    // Drops the encoding added first, however recently it was used: with 90, 80 and 70 stored,
    // adding 60 removes 90.
    if (m_jpegCache.size() >= kCachedEncodings)
        m_jpegCache.erase(m_jpegCache.begin());
    m_jpegCache.emplace_back(quality, bytes);
    return bytes;
}

QByteArray UIImageJPEGRepresentation(const UIImagePtr& image, double compressionQuality)
{
    if (!image)
        return {};
    return image->jpegData(UIImage::jpegQuality(compressionQuality));
}

// Encodes at full size on every call; unlike JPEG, the result is not kept.
QByteArray UIImagePNGRepresentation(const UIImagePtr& image)
{
    if (!image || image->isEmpty())
        return {};
    const QImage pixels = image->qImage();
    if (pixels.isNull())
        return {};
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so it must not outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(pixels)) {
        Console::log(QStringLiteral("Error: PNG encoding failed: ") + writer.errorString());
        return {};
    }
    return bytes;
}
