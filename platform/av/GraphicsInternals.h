// Internal to platform/av: the insides of CGImage and CGContext.
#pragma once

#include "CoreGraphics.h"
#include "CoreVideo.h"
#include "FFmpegHandles.h"
#include "FrameRenderer.h"

#include <vector>

struct CGImage::Content {
    av::FramePtr frame;      // the source picture (shared with the buffer it came from)
    av::GridTransform grid;  // how it is turned
};

struct CGContext::Target {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // The pixel buffer whose memory this is, when the context was made on one.
    std::weak_ptr<CVPixelBuffer> buffer;
    av::Scaler scaler;
    std::vector<uint8_t> scratch;
};
