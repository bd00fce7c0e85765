// PhotoCompressionJob: the work behind the Compress Photos screen, on every core.
//
//   auto job = std::make_unique<PhotoCompressionJob>(photos, QSize(512, 512), handlers);
//   job->compress(0.25);   // on Done
//   job->cancelRun();      // on Cancel
//
// For each photo, as soon as a worker is free, the job makes
//   1. a preview for the grid: the photo decoded at reduced size to fit `previewBox` (pixels),
//      handed out as the same photo with the preview kept (UIImage::imageWithPreview), so a grid
//      cell draws it at once, without decoding;
//   2. the length of its full-quality (1.0) JPEG encoding, for the size label;
//   3. once compress() was called: its JPEG encoding at the run's quality, decoded again (lazily,
//      with a preview of its own kept), as the run's result.
// Run photos go first, then previews, then sizes. Sizes wait while a run is on and are not made
// any more once a run has finished (the screen has moved on). Encodings go through
// PhotoRecompression, the path `tessarin-cli compress-photos` takes, one photo per worker.
//
// Handlers run on the main queue, never after the job was destroyed or stopped:
//   previewReady(i, image)  once per photo, in no particular order;
//   sizeKnown(i, bytes)     once per photo (-1: it could not be encoded), in no particular order;
//   progress(done, total)   after each photo of the run, done rising from 1 to total;
//   finished(results)       once per run that was not cancelled: one entry per photo, in order
//                           (image null: the photo could not be encoded or decoded again; the
//                           console says which).
//
// Cancel: cancelRun() drops the run. Results already made are thrown away (nothing was written
// anywhere; a run writes nothing but memory), a photo being compressed finishes and is thrown
// away, and no progress or finished handler of that run runs any more. Previews and sizes go on.
// A later compress() starts again from the first photo.
//
// Threads: `workers` threads (0: one per core, at most 16 and at most one per photo) at nice 1,
// so the main thread (nice 0) always comes first. While any work is left the dispatch layer
// counts the job as pending work (idle waits last until it is done). stop() and the destructor
// stop all work, wait for the photo each worker is on and join the workers; so does the
// application's aboutToQuit for every job still alive (stopAll).
//
// Main thread only, for every member.
#pragma once

#include "platform/graphics/UIImage.h"

#include <QSize>

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class PhotoCompressionJob {
public:
    struct Compressed {
        UIImagePtr image;   // the photo decoded from its compressed JPEG data; null when left out
        qint64 bytes = 0;   // the length of that data
    };
    struct Handlers {
        std::function<void(std::size_t index, UIImagePtr shown)> previewReady;
        std::function<void(std::size_t index, qint64 bytes)> sizeKnown;
        std::function<void(std::size_t done, std::size_t total)> progress;
        std::function<void(std::vector<Compressed> results)> finished;
    };

    PhotoCompressionJob(std::vector<UIImagePtr> photos, QSize previewBox, Handlers handlers, int workers = 0);
    ~PhotoCompressionJob();
    PhotoCompressionJob(const PhotoCompressionJob&) = delete;
    PhotoCompressionJob& operator=(const PhotoCompressionJob&) = delete;

    // Starts a run at `quality` (0.0 to 1.0); a run already going is dropped first.
    // `keepWhileRunning` (say, a registration of the run as a running job) is held until the run
    // has finished or was cancelled or stopped, then released on whichever thread that happens.
    void compress(double quality, std::shared_ptr<void> keepWhileRunning = {});
    void cancelRun();
    // cancelRun for any thread, as long as the job lives (afterwards it does nothing): for the
    // application's way out.
    std::function<void()> canceller() const;
    bool runInProgress() const;
    // Stops everything and joins the workers; no handler runs afterwards.
    void stop();

    // For the application's way out: whether any live job has a run going, and stopping every
    // live job (each joined).
    static bool anyRunInProgress();
    static void stopAll();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::jthread> m_workers;
};
