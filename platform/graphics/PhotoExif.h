// The EXIF block a photo file stores, for carrying it over into another file (tessarin-cli's
// --keep-metadata). Thread: any.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace ImageDecoding {

// The EXIF block of the photo in `data` (JPEG APP1, PNG eXIf, WebP EXIF chunk, HEIF Exif item)
// as it is stored: "Exif\0\0" and a TIFF header, or the TIFF header alone; empty when there is
// none or the data is not a photo.
QByteArray exifData(QByteArrayView data);

} // namespace ImageDecoding
