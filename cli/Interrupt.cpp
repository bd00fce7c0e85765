#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> g_requested {false};

extern "C" void onSignal(int signal)
{
    g_requested.store(true);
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
    return g_requested.load();
}

} // namespace Interrupt
