/*
 * Supplies the shared default settings and turns a CompressionTransform into its matrix.
 */
#include "CompressionTypes.h"

#include "platform/av/AVSettings.h"
#include "platform/dispatch/Dispatch.h"

#include <cmath>

const CompressionConfig& defaultConfig()
{
    static dispatch_once_t once;
    static CompressionConfig config;
    // Filled on the first call only; concurrent first callers wait, and all get the same object.
    dispatch_once(once, [] { config = CompressionConfig { 768000, 30, AVVideoProfileLevelH264High41, 22050, 80000 }; });
    return config;
}

CGAffineTransform affineTransformFor(CompressionTransform transform)
{
    switch (transform) {
    case CompressionTransform::identity: return CGAffineTransformIdentity;
    case CompressionTransform::rotate270: return CGAffineTransformMakeRotation(M_PI * 3 / 2);
    // The mirroring applies before the rotation: (1, 0) becomes (-1, 0), then (0, -1).
    case CompressionTransform::rotate90Mirrored: return CGAffineTransformScale(CGAffineTransformMakeRotation(M_PI / 2), -1, 1);
    }
    return CGAffineTransformIdentity;
}
