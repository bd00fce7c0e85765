// TranscodeRun: how both video tool screens run the transcoder once the user taps Done.
//
// start() shows the progress overlay with `status` and a progress ring at 0 %, offers the
// overlay's Cancel, then moves to a global queue of background quality of service, deletes
// whatever file is at `output` (a failure is ignored) and calls compressh264VideoInBackground
// with `size` (absent: the source's own frame size), the identity transform and the default
// settings. The transcoder's progress moves the ring while the run lasts. Then exactly one of:
// - finished: on the main queue the overlay is dismissed, then `onFinished` runs;
// - failed: the console line "Error: <error description>", then on the main queue the overlay
//   shows the error "Video size too large..." (the same text for every transcoder error);
// - cancelled (the overlay's Cancel): the ring's Cancel goes away at once while the run winds
//   down; then the console line "Canceled.", the partial file at `output` is deleted and the
//   overlay is dismissed, leaving the user on the tool screen as before Done. A run that
//   finished or failed just as Cancel was tapped counts as cancelled too: its file is deleted
//   and `onFinished` does not run.
// - a source without sound: the transcoder shows its info message through the overlay (see
//   VideoHooks.h) and nothing else happens.
//
// While it runs the run is a job (RunningJobs) named "Video resizing" when `size` is given, else
// "Video compression": closing the window asks first, and quitting cancels it as Cancel does;
// the job ends once the partial file is gone.
//
// Thread: call start() on the main thread. `onFinished` runs on the main thread; it should hold
// its screen weakly.
#pragma once

#include "platform/foundation/NSURL.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace TranscodeRun {

struct FrameSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The overlay's text for every failed run.
inline const QString kErrorText = QStringLiteral("Video size too large...");

void start(const NSURL& source, const NSURL& output, std::optional<FrameSize> size, const QString& status,
           std::function<void()> onFinished);

} // namespace TranscodeRun
