// Internal to platform/av: converting decoded frames between pixel formats and sizes.
// Thread: any; each call uses its own scaler unless a cached one is passed.
#pragma once

#include "CGGeometry.h"
#include "FFmpegHandles.h"

#include <QImage>
#include <QString>

namespace av {

// Makes `sws` read YUV frames with the matrix and range they declare (BT.709 for HD frames
// that declare none, BT.601 otherwise) and write full-range RGB or limited-range YUV.
void applyColorDetails(SwsContext* sws, const AVFrame* source, AVPixelFormat destination, int destinationHeight);

// True when the YUV frame `source` uses the matrix a YUV picture `destinationHeight` rows high
// is written with (see applyColorDetails), so converting between them changes no colour.
bool sharesYuvMatrix(const AVFrame* source, int destinationHeight);
// True when the frame's samples use the full 0–255 range (JPEG style).
bool isFullRange(const AVFrame* frame);

// The frame scaled to width × height as a QImage (Format_RGB32). Null with `error` on failure.
QImage frameToQImage(const AVFrame* frame, int width, int height, QString* error);

// The frame's brightness (full-range luma, each pixel the average of the source pixels it
// covers) at width × height as a QImage (Format_Grayscale8): no colour is converted, so it costs
// a fraction of frameToQImage. `cache` keeps the scaler between calls on frames of one size and
// format. Null with `error` on failure.
QImage frameToGreyQImage(const AVFrame* frame, int width, int height, SwsContextPtr& cache, QString* error);

// `size` scaled down, keeping its aspect ratio, to fit `maximum` (a side of 0 or less does not
// limit); never scaled up, never below one pixel a side.
QSize scaledToFit(QSize size, CGSize maximum);

} // namespace av
