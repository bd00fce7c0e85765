// The video commands of tessarin-cli: compress-video and resize-video, as BatchCommand engines
// on the transcoder with the video tools' settings (defaultConfig(), the identity transform,
// so the source's rotation is kept; --bitrate or --crf change the video's rate). Each result is
// written under a part-file name beside its output and moved into place when the transcoder has
// finished; a failed or interrupted run leaves nothing under the output's name.
//
// Thread: the main thread, inside a QCoreApplication (the transcoder reports progress on the
// main queue): each file's run spins the event loop until it has ended. Returns the exit status
// (see BatchCommand.h).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <cstdint>

namespace VideoCommands {

int runVideo(const Cli::Request& request, Terminal& terminal, std::int64_t startNs);

// A transcoder error in one plain clause: its own text without the error domain and code,
// with the part file's path `partPath` named as `outputPath`.
QString plainError(const QString& text, const QString& partPath, const QString& outputPath);

} // namespace VideoCommands
