// Interrupt: Ctrl-C and SIGTERM while tessarin-cli works. The first signal only raises a flag
// that the commands read between files (and that cancels a running transcode); a second one
// ends the process at once. The run then exits with 128 + the signal's number (130 for
// Ctrl-C, 143 for SIGTERM), as shells and scripts expect. Call install() once, on the main
// thread, before any other thread starts.
#pragma once

#include <atomic>

namespace Interrupt {
void install();
bool requested();
// The exit status for the signal received (128 + its number); 0 when none came.
int exitStatus();
// The flag itself, for work that takes a cancel flag.
const std::atomic<bool>& flag();
} // namespace Interrupt
