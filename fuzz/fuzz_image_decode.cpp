// Fuzz target: any bytes handed to the photo decoders (JPEG, PNG, WebP, HEIF) as a photo file
// in the library would be: probe, completeness check, a thumbnail decode and, for images of a
// sane size, a full decode. Nothing may crash, hang or read out of bounds.
#include "platform/graphics/ImageIO.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const ImageDecoding::Info info = ImageDecoding::probeData(bytes, &error);
    ImageDecoding::verifyData(bytes, &error);
    // Decodes only below 4 megapixels: larger ones are legal (up to kMaxPixels) but a few bytes
    // can declare them, and decoding one only costs time here. Unknown formats still go to the
    // decoder, which must refuse them.
    if (info.isValid() && qint64(info.storedSize.width()) * info.storedSize.height() > (1 << 22))
        return 0;
    ImageDecoding::decodeData(bytes, {QSize(48, 48), ImageDecoding::Scaling::Fit}, &error);
    if (info.isValid())
        ImageDecoding::decodeData(bytes, {}, &error);
    return 0;
}
