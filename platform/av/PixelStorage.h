// Internal to platform/av: what a CVPixelBuffer holds, and the pixel formats in FFmpeg terms.
#pragma once

#include "CoreVideo.h"
#include "FFmpegHandles.h"

#include <mutex>

struct CVPixelBuffer::Storage {
    OSType format = 0;
    int width = 0;
    int height = 0;
    // The picture. Its format is the declared one, or (for decoded frames) the decoder's own
    // until the bytes are first asked for.
    av::FramePtr frame;
    // A picture drawn in planar form instead of into the bytes: a decoded frame (shared, never
    // written) shown scaled to the buffer's size. The bytes are made from it the next time they
    // are asked for; the writer encodes from it directly. Null when the bytes hold the picture.
    av::FramePtr drawnFrame;
    int lockCount = 0;
    // Set once the bytes were handed out (they may change in place from then on).
    bool bytesHandedOut = false;
    std::mutex mutex;
};

namespace av {
// The FFmpeg layout of a CoreVideo format; AV_PIX_FMT_NONE when unsupported.
AVPixelFormat pixelFormatOf(OSType format);
// A buffer declared as `format` holding `frame` as it is (no conversion now).
CVPixelBufferRef pixelBufferWithFrame(FramePtr frame, OSType format);
// The buffer whose bytes (as handed out by CVPixelBufferGetBaseAddress) start at `data` with
// this shape; null when there is none alive.
CVPixelBufferRef pixelBufferAt(const void* data, int width, int height, int bytesPerRow);
// Makes the bytes hold the picture (renders drawnFrame into them). The storage's mutex is held.
bool bringBytesUpToDate(CVPixelBuffer::Storage& storage);
} // namespace av
