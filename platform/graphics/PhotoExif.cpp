/*
 * Finds the EXIF block of a photo by sniffing the container type from the first 64 bytes and
 * running that container's header reader; no pixels are asked for.
 */
#include "PhotoExif.h"

#include "ByteSource.h"
#include "ContainerProbe.h"
#include "HeifCodec.h"

namespace ImageDecoding {

using namespace graphics_detail;

QByteArray exifData(QByteArrayView data)
{
    MemorySource source(data);
    if (source.size() == 0)
        return {};
    ContainerHeader header;
    bool ok = false;
    switch (sniffFormat(source.read(0, 64))) {
    case Format::JPEG: ok = readJpegHeader(source, &header, nullptr); break;
    case Format::PNG: ok = readPngHeader(source, &header, nullptr); break;
    case Format::WebP: ok = readWebpHeader(source, &header, nullptr); break;
    case Format::HEIF: ok = readHeifHeader(source, &header, nullptr); break;
    case Format::Unknown: break;
    }
    // An unrecognised format leaves `ok` false, so it ends up empty just like a failed header
    // read.
    return ok ? header.exif : QByteArray();
}

} // namespace ImageDecoding
