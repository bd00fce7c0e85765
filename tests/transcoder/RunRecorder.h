// Starts transcoder runs and records which handlers fired, when (in order), and on which side
// of the function's return.
#pragma once

#include "engine/transcoder/VideoCompressor.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct RunRecord {
    std::mutex mutex;
    int completions = 0;
    int errors = 0;
    int cancels = 0;
    bool errorBeforeReturn = false;
    bool returned = false;
    std::thread::id caller = std::this_thread::get_id();
    std::optional<NSError> error;
    NSURL completedURL;
    int order = -1; // position among all finished runs of the test

    int handlers()
    {
        std::lock_guard lock(mutex);
        return completions + errors + cancels;
    }
};

class RunRecorder {
public:
    // Starts a run (on the calling thread, as the screens' background queue would).
    std::shared_ptr<RunRecord> start(const QString& source, const QString& destination, std::optional<CompressionSize> size = std::nullopt,
                                     CompressionTransform transform = CompressionTransform::identity,
                                     CancelableCompressionRef* handleOut = nullptr, bool cancelAtOnce = false);
    // Waits (pumping the main queue) until every started run has had a handler and the queues
    // are idle; false after `seconds`.
    bool waitAll(double seconds = 120);
    // Waits (pumping the main queue) until no dispatch work is pending.
    static bool waitIdle(double seconds = 60);

private:
    std::atomic<int> m_finished { 0 };
    std::vector<std::shared_ptr<RunRecord>> m_runs;
};
