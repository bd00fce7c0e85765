// PhotoRecompression: a photo re-encoded as JPEG — the path the Compress Photos screen (its size
// labels and its run) and `tessarin-cli compress-photos` share.
//
// One decode of the photo at full size, upright, and one encode with the JPEG encoder every
// encoding here uses (the bytes are exactly UIImageJPEGRepresentation's for the same quality),
// and nothing kept in the image: a full-quality encoding of a large photo is megabytes, and a
// screen of forty photos must not hold forty of them. Callers run it for many photos at once,
// one per core.
//
// Thread: any, concurrently (the image is only read).
#pragma once

#include "platform/graphics/UIImage.h"

#include <QByteArray>
#include <QString>

namespace PhotoRecompression {

// The JPEG data of `photo` at `compressionQuality` (0.0 smallest to 1.0 best, as
// UIImageJPEGRepresentation takes it). Empty, with the reason in `error`, when the photo is null
// or empty or its data cannot be decoded or encoded.
QByteArray jpegData(const UIImagePtr& photo, double compressionQuality, QString* error = nullptr);

} // namespace PhotoRecompression
