/*
 * Supplies the default settings, the matrix for each frame transform and the throttled progress
 * reports of a run.
 */
#include "CompressionTypes.h"

#include "platform/av/AVSettings.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <cmath>

const CompressionConfig& defaultConfig()
{
    static dispatch_once_t once;
    static CompressionConfig config;
    dispatch_once(once, [] { config = CompressionConfig { 768000, 30, AVVideoProfileLevelH264High41, 22050, 80000, std::nullopt }; });
    return config;
}

CGAffineTransform affineTransformFor(CompressionTransform transform)
{
    switch (transform) {
    case CompressionTransform::identity: return CGAffineTransformIdentity;
    case CompressionTransform::rotate270: return CGAffineTransformMakeRotation(M_PI * 3 / 2);
    // The scale applies first, then the rotation: (10, 20) becomes (-10, 20) and then (-20, -10).
    case CompressionTransform::rotate90Mirrored: return CGAffineTransformScale(CGAffineTransformMakeRotation(M_PI / 2), -1, 1);
    }
    return CGAffineTransformIdentity;
}

void CancelableCompression::setProgressHandler(std::function<void(double fraction)> handler)
{
    std::lock_guard lock(m_mutex);
    m_progressHandler = std::move(handler);
}

void CancelableCompression::reportProgress(double fraction, bool force)
{
    std::function<void(double)> handler;
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        // An unchanged fraction is dropped even when forced, so a final 1 is not delivered twice.
        if (!m_progressHandler || fraction == m_lastFraction)
            return;
        // After a report at 0 ms, one at 40 ms is dropped and one at 100 ms passes. Dropped
        // reports leave the stored time and fraction alone.
        if (!force && now - m_lastReport < std::chrono::milliseconds(100))
            return;
        m_lastReport = now;
        m_lastFraction = fraction;
        // Copied so that the handler runs without the mutex and may itself call
        // setProgressHandler.
        handler = m_progressHandler;
    }
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    dispatch_async(dispatch_get_main_queue(), [handler, clamped] { handler(clamped); });
}
