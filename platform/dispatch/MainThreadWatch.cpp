/*
 * Finds main-thread stalls by comparing a timestamp with the clock from a second thread. A timer
 * on the application's event loop refreshes g_beatMs; Watcher::run polls it and signals the main
 * thread when it is too old. The handler leaves the stack in g_frames and raises g_captured, after
 * which the watcher resolves and prints it. Buffer and flag are shared, so one sample is requested
 * at a time.
 */
#include "MainThreadWatch.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxFrames = 48;
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount {0};
std::atomic<bool> g_captured {false};
std::atomic<std::int64_t> g_beatMs {0};
FILE* g_out = stderr;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// A function because SIGRTMIN is a C library call on Linux, not a constant.
int sampleSignal()
{
    return SIGRTMIN + 5;
}

void onSample(int)
{
    // backtrace() was called once before the first signal, so it does not load anything here.
    g_frameCount.store(backtrace(g_frames, kMaxFrames));
    // Set last, so a watcher that sees the flag also sees the frames and their count.
    g_captured.store(true);
}

void printSample(std::int64_t gap)
{
    const int count = g_frameCount.load();
    for (int i = 2; i < count; ++i) {   // 0, 1: the handler and the signal trampoline
        Dl_info info {};
        if (dladdr(g_frames[i], &info) && info.dli_fname) {
            // A backtrace address is where a call returns to, so one byte less falls inside the
            // call itself. A return address of 0x1005 in a module loaded at 0x1000 prints as +0x4.
            const auto offset = reinterpret_cast<std::uintptr_t>(g_frames[i]) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
            std::fprintf(g_out, "stall-sample %lld %s+0x%zx %s\n", static_cast<long long>(gap), info.dli_fname, static_cast<size_t>(offset),
                         info.dli_sname ? info.dli_sname : "?");
        } else {
            std::fprintf(g_out, "stall-sample %lld %p ?\n", static_cast<long long>(gap), g_frames[i]);
        }
    }
    std::fprintf(g_out, "stall-sample %lld --\n", static_cast<long long>(gap));
}

class Watcher {
public:
    Watcher(pthread_t main, int thresholdMs)
        : m_main(main)
        , m_threshold(thresholdMs)
        , m_thread([this] { run(); })
    {
    }
    ~Watcher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void run()
    {
        std::int64_t lastSample = 0;
        std::int64_t stallStart = 0;
        std::unique_lock lock(m_mutex);
        // The 2 ms timeout is the polling step. The lock is released only while waiting, so the
        // destructor may have to wait for a sample in progress.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_stop; })) {
            const std::int64_t now = nowMs();
            const std::int64_t beat = g_beatMs.load();
            const std::int64_t gap = now - beat;
            if (gap <= m_threshold) {
                if (stallStart != 0) {
                    std::fprintf(g_out, "stall-end %lld\n", static_cast<long long>(now - stallStart));
                    std::fflush(g_out);
                }
                stallStart = 0;
                continue;
            }
            // Counted from the last beat, not from its detection: a beat at 1000 and a recovery
            // seen at 1400 print 400.
            if (stallStart == 0)
                stallStart = beat;
            if (now - lastSample < 20)
                continue;
            lastSample = now;
            g_captured.store(false);
            pthread_kill(m_main, sampleSignal());
            // Gives up after 50 sleeps of 1 ms if the handler has not run; this round then prints
            // no sample.
            for (int i = 0; i < 50 && !g_captured.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (g_captured.load())
                printSample(gap);
            std::fflush(g_out);
        }
    }

    pthread_t m_main;
    std::int64_t m_threshold;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Declared last: members are built in this order, and run() uses the mutex, the condition and
    // m_stop at once.
    std::thread m_thread;
};

std::unique_ptr<Watcher> g_watcher;

} // namespace

namespace MainThreadWatch {

void start()
{
    const int threshold = qEnvironmentVariableIntValue("TESSARIN_STALL_TRACE");
    if (threshold <= 0 || g_watcher)
        return;
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action {};
    action.sa_handler = onSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sampleSignal(), &action, nullptr);
    // Stamped before the watcher exists, or the initial 0 would look like a stall.
    g_beatMs.store(nowMs());
    auto* beat = new QTimer(QCoreApplication::instance());   // owned by the application
    beat->setTimerType(Qt::PreciseTimer);
    QObject::connect(beat, &QTimer::timeout, [] { g_beatMs.store(nowMs()); });
    beat->start(5);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stop(); });
    g_watcher = std::make_unique<Watcher>(pthread_self(), threshold);
    if (const QByteArray log = qgetenv("TESSARIN_STALL_LOG"); !log.isEmpty())
        if (FILE* file = std::fopen(log.constData(), "a"))
            g_out = file;
    std::fprintf(g_out, "stall trace: sampling the main thread when it stalls over %d ms\n", threshold);
}

void stop()
{
    // Joined before the file is closed, because the watcher writes to it.
    g_watcher.reset();
    if (g_out != stderr)
        std::fclose(g_out);
    g_out = stderr;
}

} // namespace MainThreadWatch
