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
// Thread: any; the function is pure.
#pragma once

#include <QImage>
#include <QSize>

QImage resampleImage(const QImage& source, QSize size);
