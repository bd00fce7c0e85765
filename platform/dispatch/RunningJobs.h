// RunningJobs: the long jobs under way, so that the way out can name them, stop them and wait
// for them.
//
//   auto job = RunningJobs::begin({.title = "Video compression", .askBeforeQuit = true,
//                                  .stop = [control] { control->cancel(); }});
//   ... when the job has ended and cleaned up after itself: job->end() (or drop the handle).
//
// | whenQuitting | what quitting does                                                       |
// |--------------|--------------------------------------------------------------------------|
// | Stop         | calls `stop`, then waits for the job to end (it cleans up its part files) |
// | Finish       | lets the job run to its end (a deletion: never left half-way)            |
//
// askBeforeQuit: closing the window or Ctrl+Q first asks "<title> is still running. Stop it and
// quit?" while such a job runs (the oldest one is named).
//
// Threads: every function may be called from any thread. `stop` may run on any thread (the one
// calling stopAll, or begin once stopping has begun) and must only tell the job to stop (set a
// flag); it never waits. A job begun after stopAll is stopped at once.
// Ownership: the handle ends the job when its last copy goes; end() may come earlier and more
// than once.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace RunningJobs {

enum class WhenQuitting { Stop, Finish };

struct Description {
    QString title;              // "Video compression": names the job in the quit question
    bool askBeforeQuit = false; // closing the window asks first while it runs
    WhenQuitting whenQuitting = WhenQuitting::Stop;
    std::function<void()> stop = nullptr; // for Stop: tells the job to stop (empty: nothing to tell)
};

class Job {
public:
    explicit Job(std::uint64_t id)
        : m_id(id)
    {
    }
    ~Job() { end(); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    void end();

private:
    std::uint64_t m_id;
};
using JobHandle = std::shared_ptr<Job>;

JobHandle begin(Description description);

// The title of the oldest running job that asks before quitting; none when no such job runs.
std::optional<QString> jobToAskAbout();
// Tells every Stop job to stop (each once) and marks the application as stopping.
void stopAll();
// True once stopAll has been called (until resetForTesting).
bool stopping();
// How many jobs are running (of one kind).
int count();
int count(WhenQuitting kind);

// Called after every job's end, on the thread that ended it (outside any lock); empty: none.
void setEndObserver(std::function<void()> observer);

void resetForTesting();

} // namespace RunningJobs
