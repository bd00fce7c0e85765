/*
 * Keeps a process-wide table of running jobs, guarded by one mutex. begin() enters a job and
 * returns its handle, Job::end() removes it by id, and stopAll() asks the stoppable ones to
 * finish. Callbacks are copied under the lock and called after its release, since they may call
 * back into these functions.
 */
#include "RunningJobs.h"

#include <map>
#include <mutex>
#include <vector>

namespace RunningJobs {

namespace {

struct Entry {
    Description description;
    bool stopped = false;
};

struct Book {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, Entry> jobs; // ordered by id: oldest first
    bool stopping = false;
    std::shared_ptr<const std::function<void()>> endObserver;
};

Book& book()
{
    // Never destroyed: a job may end on a worker while the process ends.
    static auto* registry = new Book;
    return *registry;
}

} // namespace

// The erase decides who reports: a second end() finds no entry and returns, so the observer hears
// of a job at most once.
void Job::end()
{
    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard lock(book().mutex);
        if (book().jobs.erase(m_id) == 0)
            return;
        observer = book().endObserver;
    }
    if (observer)
        (*observer)();
}

void setEndObserver(std::function<void()> observer)
{
    std::lock_guard lock(book().mutex);
    // Shared, so an observer being called in end() stays alive if it is replaced meanwhile.
    book().endObserver = observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

JobHandle begin(Description description)
{
    std::function<void()> stopNow;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(book().mutex);
        id = book().nextId++;
        Entry entry {std::move(description), false};
        // A job begun after stopAll() is told to stop here, before its caller has the handle.
        if (book().stopping && entry.description.whenQuitting == WhenQuitting::Stop) {
            entry.stopped = true;
            stopNow = entry.description.stop;
        }
        book().jobs.emplace(id, std::move(entry));
    }
    if (stopNow)
        stopNow();
    return std::make_shared<Job>(id);
}

std::optional<QString> jobToAskAbout()
{
    std::lock_guard lock(book().mutex);
    for (const auto& [id, entry] : book().jobs)
        if (entry.description.askBeforeQuit)
            return entry.description.title;
    return std::nullopt;
}

void stopAll()
{
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(book().mutex);
        book().stopping = true;
        for (auto& [id, entry] : book().jobs) {
            if (entry.stopped || entry.description.whenQuitting != WhenQuitting::Stop)
                continue;
            // Marked so that a repeated stopAll() does not call it again; the entry still counts
            // until end() removes it.
            entry.stopped = true;
            if (entry.description.stop)
                stops.push_back(entry.description.stop);
        }
    }
    // Outside the lock: a stop may end its own job at once.
    for (const auto& stop : stops)
        stop();
}

bool stopping()
{
    std::lock_guard lock(book().mutex);
    return book().stopping;
}

int count()
{
    std::lock_guard lock(book().mutex);
    return int(book().jobs.size());
}

int count(WhenQuitting kind)
{
    std::lock_guard lock(book().mutex);
    int n = 0;
    for (const auto& [id, entry] : book().jobs)
        n += entry.description.whenQuitting == kind ? 1 : 0;
    return n;
}

void resetForTesting()
{
    std::lock_guard lock(book().mutex);
    // nextId keeps its value, so a late end() from an old handle cannot remove a newer job.
    book().jobs.clear();
    book().stopping = false;
}

} // namespace RunningJobs
