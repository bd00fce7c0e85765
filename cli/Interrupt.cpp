/*
 * Records the first SIGINT or SIGTERM in atomics that other code polls, so work can stop at a
 * point of its own choosing.
 */
#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<int> g_signal {0};
std::atomic<bool> g_requested {false};   // the same news, for work that takes a cancel flag

extern "C" void onSignal(int signal)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    g_requested.store(true);
    // With the default action back, the same signal a second time ends the process.
    std::signal(signal, SIG_DFL);
}
} // namespace

namespace Interrupt {

void install()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

bool requested()
{
    return g_signal.load() != 0;
}

int exitStatus()
{
    const int signal = g_signal.load();
    return signal != 0 ? 128 + signal : 0;
}

const std::atomic<bool>& flag()
{
    return g_requested;
}

} // namespace Interrupt
