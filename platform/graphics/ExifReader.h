// The two EXIF fields the photo layers need, read with libexif. Internal to tess_graphics.
// Thread: any.
#pragma once

#include <QByteArrayView>
#include <QDateTime>

namespace graphics_detail {

struct ExifFields {
    int orientation = 1;     // 1..8; 1 when absent or out of range
    QDateTime captureDate;   // DateTimeOriginal, else DateTimeDigitized; invalid when absent
};

// `payload` is an EXIF block as containers store it: "Exif\0\0" followed by a TIFF header, or the
// TIFF header alone ("II*\0" / "MM\0*"). Damaged or empty blocks give the defaults.
ExifFields readExif(QByteArrayView payload);

} // namespace graphics_detail
