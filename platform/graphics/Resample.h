// High-quality image resampling.
//
// resampleImage scales with a separable Lanczos-3 filter whose support widens with the
// reduction factor, so fine detail averages out instead of aliasing into moire on large
// downscales; reductions of 8x or more first average whole blocks of pixels (an exact box
// reduction), leaving a 4x-8x step for the Lanczos pass. Edges are clamped; each output
// pixel's weights are normalised. Pixels are filtered as stored (sRGB values).
//
// Input of any format; the result is Format_ARGB32_Premultiplied when the source has an alpha
// channel, else Format_RGB32. A null source or an empty size gives a null image.
// Thread: any; the functions are pure.
#pragma once

#include <QImage>
#include <QSize>

QImage resampleImage(const QImage& source, QSize size);

// A quick scaled copy for showing at once while resampleImage prepares the real one: each output
// pixel averages four samples of the source (no filter, so large reductions alias). Its cost
// grows with the output only, whatever the size of the source, and it never hands work to Qt's
// thread pool. Same formats and null cases as resampleImage.
QImage sampleImage(const QImage& source, QSize size);
