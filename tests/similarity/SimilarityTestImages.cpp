/*
 * Draws pictures in memory and returns them as encoded bytes, leaving scene drawing and JPEG
 * compression to randomScene and encodeJpeg from the labeled set. The same seed gives the same
 * scene, so two calls with different scale or quality yield copies of one picture. JPEG bytes can
 * afterwards be given a header with false dimensions.
 */
#include "tests/similarity/SimilarityTestImages.h"

#include <QBuffer>

#include <stdexcept>

namespace simtest {

std::vector<std::uint8_t> sceneJpeg(std::uint32_t seed, double scale, double quality)
{
    QImage image = randomScene(seed);
    if (scale != 1.0)
        image = image.scaled(qRound(image.width() * scale), qRound(image.height() * scale), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return encodeJpeg(image, quality);
}

std::vector<std::uint8_t> scenePng(std::uint32_t seed)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    randomScene(seed).save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> solidJpeg(const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encodeJpeg(image, 0.9);
}

std::vector<std::uint8_t> withDimensions(std::vector<std::uint8_t> jpeg, int width, int height)
{
    // Baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // Both fields store the high byte first: 60000 is 0xEA60 and becomes EA, 60.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            return jpeg;
        }
    // Throws rather than return an unchanged stream, with which a test would check nothing.
    throw std::runtime_error("withDimensions: no frame header");
}

} // namespace simtest
