// Interrupt: Ctrl-C and SIGTERM while tessarin-cli works. The first signal only raises a flag
// that the commands read between files (and that cancels a running transcode); a second one
// ends the process at once. Call install() once, on the main thread, before any other thread
// starts.
#pragma once

namespace Interrupt {
void install();
bool requested();
} // namespace Interrupt
