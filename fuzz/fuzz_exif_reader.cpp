// Fuzz target: an EXIF block as a photo container carries it, read for orientation and date.
#include "platform/graphics/ExifReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const graphics_detail::ExifFields fields = graphics_detail::readExif(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (fields.orientation < 1 || fields.orientation > 8)
        __builtin_trap(); // the reader promises 1..8
    return 0;
}
