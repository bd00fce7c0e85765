// The transcoder's small types: its settings, the frame transform, its error and the handle
// a caller uses to cancel a run.
#pragma once

#include "platform/av/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Encoder settings (a value).
struct CompressionConfig {
    std::int64_t videoBitrate = 0;        // average video bit rate, bits per second
    std::int64_t maxKeyFrameInterval = 0; // largest distance between key frames, in frames
    QString profileLevel;                 // H.264 profile and level (AVVideoProfileLevel...)
    std::int64_t audioSampleRate = 0;     // Hz
    std::int64_t audioBitrate = 0;        // AAC bits per second
    std::optional<int> constantRateFactor; // set: x264's constant quality (0..51) instead of videoBitrate
};

// The shared default: 768000 bit/s, key frames at most 30 apart, H.264 High 4.1, AAC 22050 Hz at
// 80000 bit/s. Built once (thread-safe), never changed.
const CompressionConfig& defaultConfig();

// How every frame is turned before it is encoded (image space: origin lower left, y up).
enum class CompressionTransform {
    identity = 0,          // frames unchanged
    rotate270 = 1,         // a rotation by 3π/2
    rotate90Mirrored = 2,  // mirrored in x, then rotated by π/2
};
CGAffineTransform affineTransformFor(CompressionTransform transform);

// An error raised by the transcoder itself (code −1). It is an NSError in the domain
// "CompressionError" whose description is the title, so error handlers take both kinds alike.
class CompressionError : public NSError {
public:
    explicit CompressionError(const QString& title, std::int64_t code = -1)
        : NSError(QStringLiteral("CompressionError"), code, title)
        , title(title)
        , code(code)
    {
    }
    QString title;
    std::int64_t code;
};

// The handle of one run. The caller sets `cancel` (any thread); the run's frame pump reads it
// once per pass and stops. A handle returned after a set-up failure or for a source without
// sound belongs to no run: setting it changes nothing.
//
// Progress: a caller may install a handler (any thread, typically right after the run was
// started); it runs on the main queue with the fraction (0 to 1) of the source's duration
// written so far, at most ten times a second, and with 1 once the last sample was written.
// Reports made before a handler is installed are not replayed.
class CancelableCompression {
public:
    std::atomic<bool> cancel { false };

    void setProgressHandler(std::function<void(double fraction)> handler);
    // Called by the frame pump (any thread). Throttled to ten a second unless `force`.
    void reportProgress(double fraction, bool force = false);

private:
    std::mutex m_mutex;
    std::function<void(double)> m_progressHandler;
    std::chrono::steady_clock::time_point m_lastReport {};
    double m_lastFraction = -1;
};
using CancelableCompressionRef = std::shared_ptr<CancelableCompression>;

// The requested output size in pixels, as the viewer sees the picture.
struct CompressionSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

using CompressionCompletionHandler = std::function<void(const NSURL& destination)>;
using CompressionErrorHandler = std::function<void(const NSError& error)>;
using CompressionCancelHandler = std::function<void()>;
