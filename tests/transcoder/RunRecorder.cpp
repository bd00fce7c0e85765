/*
 * A run's three handlers write into a record shared between them, the caller and the recorder,
 * under that record's own mutex. The recorder keeps every record, so the wait can go through them
 * all and see which runs still lack a handler call. Waiting means pumping the Qt event loop on the
 * calling thread in short turns, because work posted to the main queue would otherwise never be
 * delivered while a test blocks.
 */
#include "RunRecorder.h"

#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

std::shared_ptr<RunRecord> RunRecorder::start(const QString& source, const QString& destination, std::optional<CompressionSize> size,
                                              CompressionTransform transform, CancelableCompressionRef* handleOut, bool cancelAtOnce)
{
    auto record = std::make_shared<RunRecord>();
    auto finished = [this, record] {
        // fetch_add returns the old value, so the first run to finish gets 0 and the next gets 1.
        // The counter is atomic because two runs would hold different mutexes here.
        record->order = m_finished.fetch_add(1);
    };
    auto handle = compressh264VideoInBackground(
        NSURL::fileURLWithPath(source), NSURL::fileURLWithPath(destination), size, transform, defaultConfig(),
        [record, finished](const NSURL& url) {
            std::lock_guard lock(record->mutex);
            ++record->completions;
            record->completedURL = url;
            finished();
        },
        [record, finished](const NSError& error) {
            std::lock_guard lock(record->mutex);
            ++record->errors;
            record->error = error;
            // An error from another thread that merely arrives before start sets returned does not
            // count; it must come on the starting thread, inside the call.
            record->errorBeforeReturn = !record->returned && std::this_thread::get_id() == record->caller;
            finished();
        },
        [record, finished] {
            std::lock_guard lock(record->mutex);
            ++record->cancels;
            finished();
        });
    if (cancelAtOnce)
        handle->cancel = true;
    {
        std::lock_guard lock(record->mutex);
        record->returned = true;
    }
    if (handleOut)
        *handleOut = handle;
    m_runs.push_back(record);
    return record;
}

bool RunRecorder::waitAll(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        bool all = true;
        for (const auto& run : m_runs)
            all = all && run->handlers() > 0;
        // With no runs started, all stays true and only the queues are waited for.
        if (all && dispatch_is_idle(0.0))
            return true;
        if (timer.elapsed() > seconds * 1000)
            return false;
        QThread::msleep(5);
    }
}

bool RunRecorder::waitIdle(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents();
        if (dispatch_is_idle(0.0))
            return true;
        QThread::msleep(5);
    }
    return false;
}
