// Internal to platform/av: direct conversions between 8-bit 4:2:0 YUV and 32-bit RGB at the
// same size, for the transcoder's every-frame path (libswscale has no SIMD for these layouts).
// Colour matrices as in FrameConversion (BT.709 or BT.601, limited or full range YUV).
#pragma once

#include "FFmpegHandles.h"

namespace av {

// True when `yuvToRgb32` / `rgb32ToYuv` handle this RGB layout.
bool isFastRgb32(AVPixelFormat format);

// `source` is yuv420p or yuvj420p; writes source->width × source->height pixels.
bool yuvToRgb32(const AVFrame* source, uint8_t* dst, int dstStride, AVPixelFormat dstFormat);
// `source` is a 32-bit RGB frame; `dst` a yuv420p frame of the same size (limited range; BT.709
// when `hd`, else BT.601). Chroma is the mean of each 2 × 2 block.
bool rgb32ToYuv(const AVFrame* source, AVFrame* dst, bool hd);
// As rgb32ToYuv, from raw memory.
bool rgb32ToYuv(const uint8_t* src, int srcStride, AVPixelFormat srcFormat, int width, int height, uint8_t* const planes[3],
                const int strides[3], bool hd);

} // namespace av
