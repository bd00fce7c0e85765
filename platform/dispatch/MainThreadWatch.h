// MainThreadWatch: a diagnostic that tells where the main thread is when it stops answering.
//
// With TESSARIN_STALL_TRACE=<ms> in the environment, start() makes a watcher thread. The main
// thread stamps a heartbeat every 5 ms from its event loop; whenever the heartbeat is older
// than <ms>, the watcher samples the main thread's call stack (a signal to the main thread,
// whose handler only records return addresses) every 20 ms while the stall lasts, and writes
// each sample to standard error as lines `stall-sample <gap ms> <module>+0x<offset> <symbol>`,
// then `stall-end <ms>` once the heartbeat comes back; TESSARIN_STALL_LOG=<file> appends them to
// that file instead. Without TESSARIN_STALL_TRACE start() does nothing.
//
// Contract
// - Thread: start() and stop() on the main thread, after the QCoreApplication exists.
// - stop() joins the watcher; start() arranges for it to run when the application quits.
// - Only for finding stalls: the samples cost the main thread a few microseconds each.
#pragma once

namespace MainThreadWatch {

void start();
void stop();

} // namespace MainThreadWatch
