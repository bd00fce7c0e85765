// The photo commands of tessarin-cli: compress-photos and resize-photo, as BatchCommand
// engines. Each returns the exit status (see BatchCommand.h) and names every failed file on
// the terminal.
// Thread: the main thread (the photos are made on worker threads that it waits for).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <cstdint>

namespace PhotoCommands {

int compressPhotos(const Cli::Request& request, Terminal& terminal, std::int64_t startNs);
int resizePhoto(const Cli::Request& request, Terminal& terminal, std::int64_t startNs);

} // namespace PhotoCommands
