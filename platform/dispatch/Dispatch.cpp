#include "Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <set>
#include <shared_mutex>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> g_pending{0};

// Once the way out has begun the queues are closed: nothing new runs, and what is handed to them
// is dropped. A dropped block still owns what it captured (screens, images), whose destructors
// must run on the main thread: blocks dropped elsewhere wait in the graveyard until the main
// thread empties it. The graveyard is never destroyed, so whatever a stray worker drops after
// the last emptying is leaked rather than destroyed during static destruction.
std::atomic<bool> g_closed{false};
// Held shared while a block is handed to the application object, exclusively while closing, so
// that nothing is posted to an application object that is going away.
std::shared_mutex g_mainGate;

struct Graveyard {
    std::mutex mutex;
    std::vector<dispatch_block_t> blocks;
};
Graveyard& graveyard()
{
    static auto* yard = new Graveyard;
    return *yard;
}

void drop(dispatch_block_t block)
{
    if (dispatch_is_main_thread())
        return; // destroyed here, on the main thread
    std::lock_guard lock(graveyard().mutex);
    graveyard().blocks.push_back(std::move(block));
}

// Main thread only.
void emptyGraveyard()
{
    std::vector<dispatch_block_t> blocks;
    {
        std::lock_guard lock(graveyard().mutex);
        blocks.swap(graveyard().blocks);
    }
}

// What sync() waits for: set when the block has run, or when it was dropped without running
// (its holder destroyed), so a waiter is never left hanging by a closed queue.
class SyncSignal {
public:
    ~SyncSignal() { m_done.set_value(); }
    std::future<void> future() { return m_done.get_future(); }

private:
    std::promise<void> m_done;
};

// Hands `block` to `queue` and waits until it has run or has been dropped.
void asyncAndWait(DispatchQueue& queue, dispatch_block_t& block)
{
    auto signal = std::make_shared<SyncSignal>();
    std::future<void> done = signal->future();
    queue.async([&block, signal]() mutable {
        block();
        signal.reset();
    });
    signal.reset();
    done.wait();
}

struct TimerBook {
    std::mutex mutex;
    std::multiset<std::chrono::steady_clock::time_point> due;
};
TimerBook& timers()
{
    static TimerBook book;
    return book;
}

// Runs a block and keeps the pending count right even if the block throws.
void runCounted(const dispatch_block_t& block)
{
    struct Done {
        ~Done() { g_pending.fetch_sub(1); }
    } done;
    if (block)
        block();
}

class MainQueue final : public DispatchQueue {
public:
    void async(dispatch_block_t block) override
    {
        {
            std::shared_lock gate(g_mainGate);
            if (!g_closed.load()) {
                if (QCoreApplication* app = QCoreApplication::instance()) {
                    g_pending.fetch_add(1);
                    QMetaObject::invokeMethod(app, [b = std::move(block)] { runCounted(b); }, Qt::QueuedConnection);
                    return;
                }
            }
        }
        if (g_closed.load()) {
            drop(std::move(block));
            return;
        }
        // A tool without an application object (tessarin-cli before it makes one): no event
        // loop will ever run the block, so it runs now rather than being lost.
        g_pending.fetch_add(1);
        runCounted(block);
    }
    void sync(dispatch_block_t block) override
    {
        if (isCurrent() || (!QCoreApplication::instance() && !g_closed.load())) {
            block();
            return;
        }
        asyncAndWait(*this, block);
    }
    std::string label() const override { return "com.apple.main-thread"; }
    bool isCurrent() const override { return dispatch_is_main_thread(); }
};

// Thread priorities of the default Linux policy do nothing, so a global queue's quality of
// service is also its threads' nice value: every worker yields to the main thread (nice 0),
// lower qualities yield to higher ones. The steps stay small: the long jobs a person waits for
// (a transcode, a scan) run at background quality and must not starve behind other programs.
int niceFor(QThread::Priority priority)
{
    switch (priority) {
    case QThread::HighestPriority:
        return 1;
    case QThread::HighPriority:
        return 2;
    case QThread::NormalPriority:
        return 3;
    case QThread::LowPriority:
        return 4;
    default:
        return 5;
    }
}

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue(std::string label, QThread::Priority priority)
        : m_label(std::move(label))
        , m_priority(priority)
    {
        // Blocks may wait for each other or for the main queue, as they may on a phone, so the
        // pool is generous rather than one thread per core.
        m_pool.setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 4));
        m_pool.setExpiryTimeout(30000);
    }
    ~GlobalQueue() override { m_pool.waitForDone(); }

    void async(dispatch_block_t block) override
    {
        if (g_closed.load()) {
            drop(std::move(block));
            return;
        }
        g_pending.fetch_add(1);
        m_pool.start([this, b = std::move(block)] {
            QThread::currentThread()->setPriority(m_priority);
            thread_local int t_nice = 0;
            const int nice = niceFor(m_priority);
            if (t_nice != nice) {
                // Per thread on Linux (the thread id names it); a failure leaves the default.
                ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice);
                t_nice = nice;
            }
            runCounted(b);
        });
    }
    void sync(dispatch_block_t block) override { block(); }
    std::string label() const override { return m_label; }
    bool isCurrent() const override { return false; }

    // Closing: blocks not started yet are dropped (destroyed here, on the calling main thread).
    void dropQueued()
    {
        // The pending count is not mended: nothing waits for idle once the queues are closed.
        m_pool.clear();
    }
    // True when every thread of the pool has finished and gone within `msecs`.
    bool join(int msecs) { return m_pool.waitForDone(msecs); }

private:
    std::string m_label;
    QThread::Priority m_priority;
    QThreadPool m_pool;
};

thread_local const DispatchQueue* t_currentQueue = nullptr;

// Blocks start in the order given, at most `width` of them at once (one: a serial queue), each
// on a thread of the target queue.
class LimitedQueue final : public DispatchQueue, public std::enable_shared_from_this<LimitedQueue> {
public:
    LimitedQueue(std::string label, dispatch_queue_t target, int width)
        : m_label(std::move(label))
        , m_target(std::move(target))
        , m_width(std::max(1, width))
    {
    }

    void async(dispatch_block_t block) override
    {
        if (g_closed.load()) {
            drop(std::move(block));
            return;
        }
        g_pending.fetch_add(1);
        bool startDrain = false;
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
            if (m_draining < m_width) {
                ++m_draining;
                startDrain = true;
            }
        }
        if (startDrain) {
            // The drain holds the queue alive until its last block has run.
            m_target->async([self = shared_from_this()] { self->drain(); });
        }
    }
    void sync(dispatch_block_t block) override { asyncAndWait(*this, block); }
    std::string label() const override { return m_label; }
    bool isCurrent() const override { return t_currentQueue == this; }

private:
    void drain()
    {
        const DispatchQueue* previous = t_currentQueue;
        t_currentQueue = this;
        for (;;) {
            dispatch_block_t block;
            std::deque<dispatch_block_t> dropped;
            {
                std::lock_guard lock(m_mutex);
                if (g_closed.load()) {
                    // Closing: what has not started is not started any more.
                    g_pending.fetch_sub(int(m_blocks.size()));
                    dropped.swap(m_blocks);
                }
                if (m_blocks.empty()) {
                    --m_draining;
                    for (dispatch_block_t& left : dropped)
                        drop(std::move(left));
                    break;
                }
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
            runCounted(block);
        }
        t_currentQueue = previous;
    }

    std::string m_label;
    dispatch_queue_t m_target;
    const int m_width;
    std::mutex m_mutex;
    std::deque<dispatch_block_t> m_blocks;
    int m_draining = 0; // drains running on the target queue, at most m_width
};

} // namespace

dispatch_queue_t dispatch_get_main_queue()
{
    static const dispatch_queue_t queue = std::make_shared<MainQueue>();
    return queue;
}

namespace {

// Created once and never destroyed: no pool is torn down during static destruction (the way out
// joins their threads first, see dispatch_shutdown).
GlobalQueue* const* globalQueues()
{
    static GlobalQueue* queues[] = {
        new GlobalQueue("com.apple.root.user-interactive-qos", QThread::HighestPriority),
        new GlobalQueue("com.apple.root.user-initiated-qos", QThread::HighPriority),
        new GlobalQueue("com.apple.root.default-qos", QThread::NormalPriority),
        new GlobalQueue("com.apple.root.utility-qos", QThread::LowPriority),
        new GlobalQueue("com.apple.root.background-qos", QThread::LowestPriority),
    };
    return queues;
}

constexpr int kGlobalQueueCount = 5;

} // namespace

dispatch_queue_t dispatch_get_global_queue(dispatch_qos_class_t qos)
{
    GlobalQueue* const* queues = globalQueues();
    static const dispatch_queue_t handles[] = {
        dispatch_queue_t(dispatch_queue_t(), queues[0]),
        dispatch_queue_t(dispatch_queue_t(), queues[1]),
        dispatch_queue_t(dispatch_queue_t(), queues[2]),
        dispatch_queue_t(dispatch_queue_t(), queues[3]),
        dispatch_queue_t(dispatch_queue_t(), queues[4]),
    };
    return handles[qos];
}

dispatch_queue_t dispatch_queue_create(const std::string& label, dispatch_qos_class_t qos)
{
    return std::make_shared<LimitedQueue>(label, dispatch_get_global_queue(qos), 1);
}

dispatch_queue_t dispatch_queue_create_limited(const std::string& label, int width, dispatch_qos_class_t qos)
{
    return std::make_shared<LimitedQueue>(label, dispatch_get_global_queue(qos), width);
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block)
{
    queue->async(std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, dispatch_block_t block)
{
    queue->sync(std::move(block));
}

bool dispatch_is_main_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

using Clock = std::chrono::steady_clock;

// Arms a main-thread timer for `due`; if the event loop wakes early it re-arms, so the block never
// runs before its deadline. Main thread only.
void armTimer(Clock::time_point due, std::multiset<Clock::time_point>::iterator entry, dispatch_queue_t queue, dispatch_block_t block)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    QTimer::singleShot(std::max<qint64>(0, left), Qt::PreciseTimer, QCoreApplication::instance(),
        [due, entry, queue = std::move(queue), block = std::move(block)]() mutable {
            if (Clock::now() < due) {
                armTimer(due, entry, std::move(queue), std::move(block));
                return;
            }
            {
                std::lock_guard lock(timers().mutex);
                timers().due.erase(entry);
            }
            dispatch_async(queue, std::move(block));
        });
}

} // namespace

void dispatch_after(double seconds, const dispatch_queue_t& queue, dispatch_block_t block)
{
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_closed.load()) {
        drop(std::move(block)); // no event loop will ever run it
        return;
    }
    std::multiset<Clock::time_point>::iterator entry;
    {
        std::lock_guard lock(timers().mutex);
        entry = timers().due.insert(due);
    }
    // Timers live on the main thread's event loop; the block then goes to its queue. A waiting
    // timer is not pending work: it is in the timer book until it fires.
    if (dispatch_is_main_thread()) {
        armTimer(due, entry, queue, std::move(block));
        return;
    }
    QMetaObject::invokeMethod(app, [due, entry, queue, b = std::move(block)]() mutable { armTimer(due, entry, queue, std::move(b)); }, Qt::QueuedConnection);
}

// --- groups -----------------------------------------------------------------------------------

class DispatchGroup {
public:
    std::mutex mutex;
    std::condition_variable emptied;
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifies;
};

dispatch_group_t dispatch_group_create()
{
    return std::make_shared<DispatchGroup>();
}

void dispatch_group_enter(const dispatch_group_t& group)
{
    std::lock_guard lock(group->mutex);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& group)
{
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
    {
        std::lock_guard lock(group->mutex);
        if (group->count == 0) {
            qWarning("dispatch_group_leave: unbalanced leave ignored");
            return;
        }
        if (--group->count == 0) {
            ready.swap(group->notifies);
            group->emptied.notify_all();
        }
    }
    for (auto& [queue, block] : ready)
        dispatch_async(queue, std::move(block));
}

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block)
{
    dispatch_group_enter(group);
    dispatch_async(queue, [group, b = std::move(block)] {
        struct Leave {
            dispatch_group_t g;
            ~Leave() { dispatch_group_leave(g); }
        } leave{group};
        b();
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue, dispatch_block_t block)
{
    {
        std::lock_guard lock(group->mutex);
        if (group->count > 0) {
            group->notifies.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

bool dispatch_group_wait(const dispatch_group_t& group, double timeoutSeconds)
{
    std::unique_lock lock(group->mutex);
    if (timeoutSeconds < 0) {
        group->emptied.wait(lock, [&] { return group->count == 0; });
        return true;
    }
    return group->emptied.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return group->count == 0; });
}

// --- once and idle ----------------------------------------------------------------------------

void dispatch_once(dispatch_once_t& flag, const dispatch_block_t& block)
{
    std::call_once(flag, block);
}

bool dispatch_is_idle(double horizonSeconds)
{
    if (g_pending.load() > 0)
        return false;
    std::lock_guard lock(timers().mutex);
    if (timers().due.empty())
        return true;
    const auto horizon = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(horizonSeconds));
    return *timers().due.begin() > horizon;
}

int dispatch_pending_count()
{
    return g_pending.load();
}

void dispatch_work_begin()
{
    g_pending.fetch_add(1);
}

void dispatch_work_end()
{
    g_pending.fetch_sub(1);
}

// --- the way out ------------------------------------------------------------------------------

bool dispatch_is_closed()
{
    return g_closed.load();
}

bool dispatch_shutdown(double boundSeconds)
{
    {
        std::unique_lock gate(g_mainGate);
        g_closed.store(true);
    }
    // Main-queue blocks posted before the close and not run yet are dropped too; removing them
    // destroys them here, on the main thread, and releases anyone waiting in a sync for them.
    if (QCoreApplication* app = QCoreApplication::instance())
        QCoreApplication::removePostedEvents(app, QEvent::MetaCall);
    GlobalQueue* const* queues = globalQueues();
    for (int i = 0; i < kGlobalQueueCount; ++i)
        queues[i]->dropQueued();

    QDeadlineTimer deadline(qint64(std::max(0.0, boundSeconds) * 1000));
    bool joined = false;
    for (;;) {
        // Blocks the running ones drop meanwhile are destroyed here (a sync waiting for one is
        // released by it).
        emptyGraveyard();
        joined = true;
        for (int i = 0; i < kGlobalQueueCount; ++i)
            joined = queues[i]->join(joined ? 20 : 0) && joined;
        if (joined || deadline.hasExpired())
            break;
    }
    emptyGraveyard();
    return joined;
}

void dispatch_reopen_for_testing()
{
    std::unique_lock gate(g_mainGate);
    g_closed.store(false);
}
