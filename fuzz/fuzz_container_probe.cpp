// Fuzz target: the JPEG, PNG and WebP header walkers and the completeness check of every
// container, on the same bytes (each walker runs whatever the sniffed format).
#include "platform/graphics/ContainerProbe.h"

#include <cstddef>
#include <cstdint>

using namespace graphics_detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    sniffFormat(bytes.first(std::min<qsizetype>(bytes.size(), 64)));
    QString error;
    for (auto* reader : {&readJpegHeader, &readPngHeader, &readWebpHeader}) {
        MemorySource source(bytes);
        ContainerHeader header;
        if (reader(source, &header, &error) && header.storedSize.isEmpty())
            __builtin_trap(); // a header that parses has a size
    }
    for (auto format : {ImageDecoding::Format::JPEG, ImageDecoding::Format::PNG, ImageDecoding::Format::WebP, ImageDecoding::Format::HEIF})
        containerIsComplete(format, bytes, &error);
    return 0;
}
