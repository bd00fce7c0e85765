// HEIC/HEIF reading through libheif. libheif applies the container's rotation and mirroring,
// so sizes and pixels here are upright. Internal to tess_graphics. Thread: any.
#pragma once

#include "ByteSource.h"
#include "ContainerProbe.h"

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace graphics_detail {

// Size, transparency and the EXIF block of the primary image.
bool readHeifHeader(ByteSource& source, ContainerHeader* header, QString* error);

// Decodes the primary image (RGB32 or ARGB32_Premultiplied). When `minimumSize` is valid and an
// embedded thumbnail is at least that large on both sides, the thumbnail is decoded instead.
QImage decodeHeif(QByteArrayView data, QSize minimumSize, QString* error);

} // namespace graphics_detail
