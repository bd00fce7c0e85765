// Internal to platform/av: drawing a frame, turned by a quarter-turn/mirror and scaled, into
// 32-bit pixel memory or a planar YUV frame.
#pragma once

#include "CGGeometry.h"
#include "FFmpegHandles.h"

#include <QString>
#include <optional>
#include <vector>

namespace av {

// How the stored picture maps onto the drawn one: `swap` exchanges width and height;
// (dx0, dy0) is the source pixel of the top-left output pixel and the steps say where the
// next pixel along a row (u) and the next row (v) come from, in the scaled, unturned picture.
struct GridTransform {
    bool swap = false;
    int startX = 0, startY = 0; // as fractions of the last index: 0 or 1
    int stepXu = 1, stepYu = 0, stepXv = 0, stepYv = 1;
    bool isIdentity() const { return !swap && startX == 0 && startY == 0 && stepXu == 1 && stepYu == 0 && stepXv == 0 && stepYv == 1; }
};

// The grid form of an image-space transform (y up); empty when it is not a quarter turn,
// mirror or scale.
std::optional<GridTransform> gridTransformOf(const CGAffineTransform& transform);

// Keeps one scaler for repeated conversions of the same shape.
class Scaler {
public:
    // Converts `source` to `dstFormat` at dstW × dstH into the given planes.
    bool convert(const AVFrame* source, uint8_t* const dst[4], const int dstStride[4], AVPixelFormat dstFormat, int dstW, int dstH);

private:
    SwsContextPtr m_sws;
};

// Draws `source`, turned by `grid` and scaled to dstW × dstH, into 32-bit memory of `dstFormat`.
bool drawFrame(const AVFrame* source, const GridTransform& grid, uint8_t* dst, int dstStride, AVPixelFormat dstFormat, int dstW,
               int dstH, Scaler& scaler, std::vector<uint8_t>& scratch);

} // namespace av
