// The drawing state of one run's frame step: the output pixel buffer, the bitmap context drawn
// into its memory, and the colour space. Made by the frame pump, used by its thread and, after
// the finish request, by the finish completion only.
//
// One output buffer serves the whole run: the writer's pixel-buffer adaptor converts an
// appended buffer into the encoder's own memory before the append returns, so the next frame
// can be drawn into the same buffer at once (see AVAssetWriter.h).
#pragma once

#include "platform/av/CoreGraphics.h"
#include "platform/av/CoreVideo.h"

struct CompressionContext {
    CGContextRef cgContext;     // made on the first frame, bound to pxbuffer's memory
    CVPixelBufferRef pxbuffer;  // made on the first frame
    CGColorSpaceRef colorSpace; // device RGB, set once

    // Releases the buffer and its context (every end of a run does).
    void drop()
    {
        cgContext.reset();
        pxbuffer.reset();
    }
};
