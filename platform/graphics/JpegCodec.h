// JPEG decoding (TurboJPEG, with DCT-domain downscaling) and encoding (the libjpeg API of
// libjpeg-turbo, for optimised Huffman tables). Internal to tess_graphics. Thread: any.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace graphics_detail {

// Decodes to Format_RGB32 in stored orientation. When `minimumSize` is valid, picks the smallest
// DCT scale of 1, 1/2, 1/4, 1/8 whose output is at least that large on both sides. A truncated stream,
// fatal corruption or a size beyond the decode limits gives a null image and a reason.
QImage decodeJpeg(QByteArrayView data, QSize minimumSize, QString* error);

// The output size decodeJpeg picks for a stored size and a minimum size.
QSize jpegScaledSize(QSize stored, QSize minimumSize);

// Baseline JPEG with optimised Huffman tables and accurate DCT; `quality` 1..100 is libjpeg's
// scale; chroma 4:2:0 below quality 90, 4:4:4 from 90. Alpha is dropped (premultiplied pixels
// encode as composited over black); grayscale images encode as one-channel JPEG. Empty on
// failure, with a reason.
QByteArray encodeJpeg(const QImage& image, int quality, QString* error);

} // namespace graphics_detail
