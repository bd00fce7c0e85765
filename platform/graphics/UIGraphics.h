// Image contexts: drawing into a new bitmap, as the phone's UIGraphics functions do.
//
//   UIGraphicsBeginImageContextWithOptions(size, opaque, scale);
//   image->drawInRect(QRectF(QPointF(0, 0), size));
//   UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
//   UIGraphicsEndImageContext();
//
// Contract
// - Each thread has its own stack of contexts; Begin pushes, End pops, drawing and Get use the
//   top one of the calling thread. Any thread may draw; contexts never cross threads.
// - The bitmap is ceil(size x scale) pixels a side (a size within 1e-4 of a whole number counts as
//   that number, so 999.0000000001 points make 999 pixels). scale 0 means the screen scale,
//   which is 1 here. An opaque context starts black, a transparent one fully transparent.
// - A size with a zero, negative or non-finite side, more than ImageDecoding::kMaxPixels pixels
//   or more than kMaxSide pixels a side cannot be made: Begin still pushes (so Begin/End stay
//   paired), writes the reason to the console, and that context draws nothing and gives a null
//   image.
// - drawInRect resamples with a high-quality filter (Resample.h) to the rectangle's size in
//   pixels, decoding an encoded image straight at a reduced size when that is enough, so a large
//   reduction does not alias.
// - Get returns an image of the bitmap as it is now (size in points = pixels / scale). It shares
//   the pixels; drawing into the context afterwards copies them first, so the image never
//   changes. Getting the image ends the painter: its pen, brush and saved states are reset, so
//   after Get ask UIGraphicsGetCurrentContext again before drawing shapes.
// - End with no context on the thread does nothing.
#pragma once

#include "platform/graphics/UIImage.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>

void UIGraphicsBeginImageContextWithOptions(QSizeF size, bool opaque, double scale);
// Transparent, scale 1.
void UIGraphicsBeginImageContext(QSizeF size);
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// The painter of the current context (its transform maps points to pixels), for drawing shapes
// and text; null when the thread has no usable context. Valid until that context ends; after
// UIGraphicsGetImageFromCurrentImageContext call this again (it starts the painter anew).
QPainter* UIGraphicsGetCurrentContext();

// Draws `image` into `rect` (points) of the current context; the same as image.drawInRect(rect).
void drawImageInRect(const UIImage& image, const QRectF& rect);
