/*
 * A fixed set of threads pulls tasks from one shared State and posts the outcomes to the main
 * queue. workerLoop asks nextTask for work under the state's mutex, perform does it with the mutex
 * released, and onMain carries the outcome to the handlers, where `closed` can still hold it back.
 * A run is known by its generation number; compress, cancelRun and stop raise that number, and a
 * result carrying an older one is dropped. Where a caller's keep object is let go, its holder is
 * declared before the lock guard, so it is destroyed after the unlock.
 */
#include "PhotoCompressionJob.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/PhotoRecompression.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kMaxWorkers = 16;
constexpr int kWorkerNice = 1;
constexpr double kSizeLabelQuality = 1.0;

enum class TaskKind { None, Run, Preview, Size };

// A default Task, of kind None, means there is nothing to hand out at the moment; the worker then
// waits and does not end.
struct Task {
    TaskKind kind = TaskKind::None;
    std::size_t index = 0;
    std::uint64_t run = 0;   // the run's generation (Run tasks)
};

} // namespace

struct PhotoCompressionJob::State {
    const std::vector<UIImagePtr> photos;
    const QSize previewBox;
    Handlers handlers;          // main thread only
    bool closed = false;        // main thread only: no handler runs any more

    // Guards the fields below. photos and previewBox are const, so workers read them without it.
    // runGeneration is atomic so that it can be compared without the lock, but it is raised only
    // under it.
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    int active = 0;             // tasks being worked on
    // Held while work is left; the worker that finds no task while `active` is 0 lets it go.
    std::unique_ptr<DispatchWorkToken> busy;
    // These two cursors only move forward, so starting or cancelling runs never makes a preview or
    // a size twice.
    std::size_t nextPreview = 0;
    std::size_t nextSize = 0;
    bool runActive = false;
    bool runFinished = false;
    double quality = 0.25;
    std::size_t nextRun = 0;
    std::size_t runDone = 0;
    // One slot per photo during a run, filled in whatever order the workers finish.
    std::vector<std::optional<Compressed>> results;
    std::atomic<std::uint64_t> runGeneration { 0 };
    std::shared_ptr<void> runKeep;   // held while a run is on

    // Under `mutex`: drops the run going on, if any. Returns what the run kept, for the caller
    // to let go of once `mutex` is released (letting go may take other locks).
    std::shared_ptr<void> cancelRunLocked()
    {
        if (!runActive)
            return nullptr;
        // A worker still compressing for this run, and its progress calls already queued, now
        // carry an outdated number and do nothing.
        ++runGeneration;
        runActive = false;
        results.clear();
        runDone = 0;
        markBusy();   // sizes may go on
        // Workers that went to sleep because sizes wait during a run must look again. If nothing
        // is left, this wake-up is also what lets a worker release the token just taken.
        changed.notify_all();
        // runKeep is a member, so it has to be moved explicitly; a copy would leave the State
        // holding the run's object.
        return std::move(runKeep);
    }

    State(std::vector<UIImagePtr> p, QSize box, Handlers h)
        : photos(std::move(p))
        , previewBox(box)
        , handlers(std::move(h))
    {
    }

    // Under `mutex`.
    Task nextTask()
    {
        const std::size_t count = photos.size();
        // With 3 photos, indexes 0, 1 and 2 are handed out and nextRun stops at 3. Further workers
        // then go on to previews, even while those three are still being compressed.
        if (runActive && nextRun < count)
            return { TaskKind::Run, nextRun++, runGeneration.load() };
        if (nextPreview < count)
            return { TaskKind::Preview, nextPreview++, 0 };
        // A size is held back while runActive is set, that is until the last result is stored, not
        // just until the last run photo is handed out.
        if (!runActive && !runFinished && nextSize < count)
            return { TaskKind::Size, nextSize++, 0 };
        return {};
    }

    // Under `mutex`: marks the job as pending work for idle waits while anything is left.
    void markBusy()
    {
        if (!busy)
            busy = std::make_unique<DispatchWorkToken>();
    }
};

namespace {

std::mutex g_liveMutex;
std::vector<PhotoCompressionJob*> g_live;   // main thread adds and removes; read on the main thread

// Runs `deliver` on the main queue unless the job has closed by then.
template <typename F>
void onMain(const std::shared_ptr<PhotoCompressionJob::State>& state, F deliver)
{
    // The queued call holds the State weakly, so it does not prolong the job's life. `closed` is
    // read on the main thread, where it is also set, and so needs no lock.
    std::weak_ptr<PhotoCompressionJob::State> weak = state;
    dispatch_async(dispatch_get_main_queue(), [weak, deliver = std::move(deliver)]() mutable {
        auto alive = weak.lock();
        if (alive && !alive->closed)
            deliver(*alive);
    });
}

QImage previewOf(const UIImagePtr& image, QSize box)
{
    ImageDecoding::Request request;
    request.targetSize = box;
    request.scaling = ImageDecoding::Scaling::Fit;
    return image->qImage(request);
}

// Returns an entry with a null image and 0 bytes on failure, so the run still counts the photo and
// keeps its place. The messages number photos from 1.
PhotoCompressionJob::Compressed compressOne(const UIImagePtr& photo, std::size_t index, double quality, QSize box)
{
    QString error;
    const QByteArray jpeg = PhotoRecompression::jpegData(photo, quality, &error);
    if (jpeg.isEmpty()) {
        Console::log(QStringLiteral("Error: photo %1 could not be encoded as JPEG (%2); it is left out.").arg(index + 1).arg(error));
        return {};
    }
    const UIImagePtr compressed = UIImage::imageWithData(jpeg);
    if (!compressed) {
        Console::log(QStringLiteral("Error: the JPEG data of photo %1 could not be decoded; it is left out.").arg(index + 1));
        return {};
    }
    return { UIImage::imageWithPreview(compressed, previewOf(compressed, box)), qint64(jpeg.size()) };
}

void perform(const std::shared_ptr<PhotoCompressionJob::State>& state, const Task& task)
{
    const UIImagePtr& photo = state->photos[task.index];
    const std::size_t i = task.index;
    switch (task.kind) {
    case TaskKind::Preview: {
        const UIImagePtr shown = UIImage::imageWithPreview(photo, previewOf(photo, state->previewBox));
        onMain(state, [i, shown](PhotoCompressionJob::State& s) {
            if (s.handlers.previewReady)
                s.handlers.previewReady(i, shown);
        });
        return;
    }
    case TaskKind::Size: {
        const QByteArray jpeg = PhotoRecompression::jpegData(photo, kSizeLabelQuality);
        const qint64 bytes = jpeg.isEmpty() ? -1 : qint64(jpeg.size());
        onMain(state, [i, bytes](PhotoCompressionJob::State& s) {
            if (s.handlers.sizeKnown)
                s.handlers.sizeKnown(i, bytes);
        });
        return;
    }
    case TaskKind::Run: {
        double quality;
        {
            // The quality is read before the generation is compared. If the number still matches
            // afterwards, no newer compress() had replaced the quality when it was read.
            std::lock_guard lock(state->mutex);
            quality = state->quality;
        }
        if (state->runGeneration.load() != task.run)
            return;
        PhotoCompressionJob::Compressed result = compressOne(photo, i, quality, state->previewBox);
        std::shared_ptr<void> finishedRun;   // let go of after the lock
        std::lock_guard lock(state->mutex);
        // Checked again because compressing took place without the lock. A cancelled run has
        // emptied `results`, so storing into it would write out of bounds; a newer run would get a
        // photo of the wrong quality.
        if (state->runGeneration.load() != task.run || !state->runActive)
            return;   // cancelled meanwhile: thrown away
        state->results[i] = std::move(result);
        const std::size_t done = ++state->runDone, total = state->photos.size();
        const std::uint64_t run = task.run;
        // Queued while the mutex is held, so the calls enter the main queue in the order of
        // `done`, and the finished call comes behind the last of them.
        onMain(state, [run, done, total](PhotoCompressionJob::State& s) {
            if (s.runGeneration.load() == run && s.handlers.progress)
                s.handlers.progress(done, total);
        });
        // Only the worker storing the last result gets here. The generation stays as it is, so the
        // progress calls still queued for this run pass their check.
        if (done == total) {
            state->runActive = false;
            state->runFinished = true;
            finishedRun = std::move(state->runKeep);
            std::vector<PhotoCompressionJob::Compressed> results;
            results.reserve(total);
            for (auto& r : state->results)
                results.push_back(r ? std::move(*r) : PhotoCompressionJob::Compressed {});
            state->results.clear();
            onMain(state, [run, results = std::move(results)](PhotoCompressionJob::State& s) mutable {
                if (s.runGeneration.load() == run && s.handlers.finished)
                    s.handlers.finished(std::move(results));
            });
        }
        return;
    }
    case TaskKind::None:
        return;
    }
}

void workerLoop(const std::shared_ptr<PhotoCompressionJob::State>& state)
{
    // Per thread on Linux; a failure leaves the default.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), kWorkerNice);
    // The lock is held except during perform and while waiting, so choosing a task and counting it
    // in `active` are one step to the other workers.
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping)
            return;
        const Task task = state->nextTask();
        if (task.kind == TaskKind::None) {
            // Another worker may still be busy when this one runs dry. The token then stays, and
            // the last worker to come back finds `active` at 0 and releases it.
            if (state->active == 0)
                state->busy.reset();
            state->changed.wait(lock);
            continue;
        }
        ++state->active;
        lock.unlock();
        perform(state, task);
        lock.lock();
        --state->active;
    }
}

} // namespace

PhotoCompressionJob::PhotoCompressionJob(std::vector<UIImagePtr> photos, QSize previewBox, Handlers handlers, int workers)
    : m_state(std::make_shared<State>(std::move(photos), previewBox, std::move(handlers)))
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // At least one worker, and no more than there are photos: with 8 cores, 3 photos give 3
    // workers and 100 photos give 8. A positive `workers` replaces the core count and its limit of
    // 16.
    const int count = std::clamp(workers > 0 ? workers : std::min(cores, kMaxWorkers), 1, std::max<int>(1, int(m_state->photos.size())));
    {
        std::lock_guard lock(m_state->mutex);
        // Done before the threads start, so an idle wait cannot slip in between and take the new
        // job for finished.
        if (!m_state->photos.empty())
            m_state->markBusy();
    }
    for (int w = 0; w < count; ++w)
        m_workers.emplace_back([state = m_state] { workerLoop(state); });
    {
        std::lock_guard lock(g_liveMutex);
        g_live.push_back(this);
    }
    static std::once_flag hooked;
    // Without an application object the flag stays unused, so a later job can still make the
    // connection.
    if (QCoreApplication* app = QCoreApplication::instance())
        std::call_once(hooked, [app] { QObject::connect(app, &QCoreApplication::aboutToQuit, [] { PhotoCompressionJob::stopAll(); }); });
}

PhotoCompressionJob::~PhotoCompressionJob()
{
    // Joins the workers before the job leaves g_live, and without holding g_liveMutex.
    stop();
    std::lock_guard lock(g_liveMutex);
    g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
}

void PhotoCompressionJob::compress(double quality, std::shared_ptr<void> keepWhileRunning)
{
    std::shared_ptr<void> previous;   // let go of after the lock
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopping)
        return;
    previous = std::move(m_state->runKeep);
    m_state->runKeep = std::move(keepWhileRunning);
    // Drops a run already going: its workers fail the generation check when they return, so they
    // cannot touch the counters and slots reset below.
    ++m_state->runGeneration;
    m_state->quality = quality;
    m_state->runActive = true;
    m_state->runFinished = false;
    m_state->nextRun = 0;
    m_state->runDone = 0;
    m_state->results.assign(m_state->photos.size(), std::nullopt);
    // With no photos no worker would ever reach the last result, so the empty run is finished
    // here. The handler is still called through the main queue, never from inside compress().
    if (m_state->photos.empty()) {
        m_state->runActive = false;
        m_state->runFinished = true;
        previous = std::move(m_state->runKeep);
        const std::uint64_t run = m_state->runGeneration.load();
        onMain(m_state, [run](State& s) {
            if (s.runGeneration.load() == run && s.handlers.finished)
                s.handlers.finished({});
        });
        return;
    }
    m_state->markBusy();
    m_state->changed.notify_all();
}

void PhotoCompressionJob::cancelRun()
{
    std::shared_ptr<void> cancelled;
    std::lock_guard lock(m_state->mutex);
    cancelled = m_state->cancelRunLocked();
}

std::function<void()> PhotoCompressionJob::canceller() const
{
    // Holds the State weakly, so the returned function may outlive the job.
    std::weak_ptr<State> weak = m_state;
    return [weak] {
        if (auto state = weak.lock()) {
            std::shared_ptr<void> cancelled;
            std::lock_guard lock(state->mutex);
            cancelled = state->cancelRunLocked();
        }
    };
}

bool PhotoCompressionJob::runInProgress() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->runActive;
}

void PhotoCompressionJob::stop()
{
    std::shared_ptr<void> stopped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        ++m_state->runGeneration;
        m_state->runActive = false;
        // Taken out under the lock but released outside it, before the joins.
        stopped = std::move(m_state->runKeep);
        m_state->changed.notify_all();
    }
    stopped.reset();
    // Handlers already queued on the main thread find this set and are skipped.
    m_state->closed = true;
    // The mutex must be free here, since each worker takes it again before it sees `stopping`. A
    // second stop(), as from the destructor after stopAll, finds no workers left.
    for (std::jthread& worker : m_workers)
        if (worker.joinable())
            worker.join();
    m_workers.clear();
    std::lock_guard lock(m_state->mutex);
    m_state->busy.reset();
}

bool PhotoCompressionJob::anyRunInProgress()
{
    // Locks g_liveMutex first and then each job's mutex; code that takes both must keep this
    // order.
    std::lock_guard lock(g_liveMutex);
    return std::any_of(g_live.begin(), g_live.end(), [](const PhotoCompressionJob* job) { return job->runInProgress(); });
}

void PhotoCompressionJob::stopAll()
{
    std::vector<PhotoCompressionJob*> live;
    {
        std::lock_guard lock(g_liveMutex);
        // Works on a copy, so g_liveMutex is not held while the workers are joined.
        live = g_live;
    }
    for (PhotoCompressionJob* job : live)
        job->stop();
}
