// LibraryJobs: the library's changes and saves, one at a time, in the order submitted
// (internal to platform/photos).
//
// A job runs on a library thread and calls `done` when it has finished, which may be later,
// from another thread (after the user answered a prompt). The next job starts after that.
// Nothing waits while a prompt is up, so the application stays idle meanwhile.
//
// Thread: any.
#pragma once

#include <functional>

namespace LibraryJobs {

using Done = std::function<void()>;
void submit(std::function<void(Done done)> job);

// Runs `block` on a library thread (never the main thread, never inline).
void onLibraryThread(std::function<void()> block);

} // namespace LibraryJobs
