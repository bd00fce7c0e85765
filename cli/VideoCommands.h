// The video commands of tessarin-cli: compress-video and resize-video, on the transcoder with
// the video tools' settings (defaultConfig(), the identity transform, so the source's rotation
// is kept). The output is written under a temporary name beside OUT and moved into place when
// the transcoder has finished; a failed or interrupted run leaves nothing under OUT.
//
// Thread: the main thread, inside a QCoreApplication (the transcoder reports progress on the
// main queue): runVideo spins the event loop until the run has ended and returns the exit
// status (0 done, 1 failed).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

namespace VideoCommands {

int runVideo(const Cli::Request& request, Terminal& terminal);

} // namespace VideoCommands
