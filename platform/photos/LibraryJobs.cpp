/*
 * Runs submitted jobs one after another on a global dispatch queue. submit appends to a shared,
 * mutex-guarded queue and startNext takes the front job unless one is running. The callback handed
 * to that job clears the running flag and calls startNext again, so the chain goes on until the
 * queue is empty.
 */
#include "LibraryJobs.h"

#include "platform/dispatch/Dispatch.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct JobQueue {
    std::mutex mutex;
    std::deque<std::function<void(LibraryJobs::Done)>> jobs;
    bool running = false;
};

JobQueue& jobQueue()
{
    static JobQueue queue;
    return queue;
}

void startNext()
{
    JobQueue& q = jobQueue();
    std::function<void(LibraryJobs::Done)> job;
    {
        std::lock_guard lock(q.mutex);
        if (q.running || q.jobs.empty())
            return;
        q.running = true;
        job = std::move(q.jobs.front());
        q.jobs.pop_front();
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    LibraryJobs::Done done = [finished] {
        // The first call of this callback counts and repeats do nothing: a second one would clear
        // the flag while the next job runs and let two jobs overlap.
        if (finished->exchange(true))
            return;
        {
            std::lock_guard lock(jobQueue().mutex);
            jobQueue().running = false;
        }
        startNext();
    };
    LibraryJobs::onLibraryThread([job = std::move(job), done] { job(done); });
}

} // namespace

namespace LibraryJobs {

void submit(std::function<void(Done done)> job)
{
    {
        std::lock_guard lock(jobQueue().mutex);
        jobQueue().jobs.push_back(std::move(job));
    }
    startNext();
}

void onLibraryThread(std::function<void()> block)
{
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), std::move(block));
}

} // namespace LibraryJobs
