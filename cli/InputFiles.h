// InputFiles: reading the files named on tessarin-cli's command line, each failure with a
// reason a person understands ("is a folder", "is empty", "is not a photo", "is damaged: ...").
// Thread: any.
#pragma once

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

#include <QByteArray>
#include <QString>

namespace InputFiles {

// Why `path` cannot be read as a file at all (missing, a folder, unreadable, empty), else
// empty.
QString checkFile(const QString& path);

// The photo header at `path` (format, size, orientation); invalid with `error` set to the true
// reason when it cannot be read (not a photo, beyond the pixel limit, cut off, damaged).
ImageDecoding::Info probePhoto(const QString& path, QString* error);

// The photo at `path` (JPEG, PNG, WebP, HEIC), upright and kept encoded until drawn; null with
// `error` set when it cannot be read or is not a whole photo. `bytes` (when given) gets the
// file's bytes.
UIImagePtr readPhoto(const QString& path, QString* error, QByteArray* bytes = nullptr);

} // namespace InputFiles
