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
} // namespace av
