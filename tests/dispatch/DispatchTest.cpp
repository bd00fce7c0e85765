// Dispatch: ordering, groups, timers, run-once and the main queue's re-entrancy.
#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Spins the main event loop until `done` holds or `seconds` pass.
bool runMainUntil(const std::function<bool()>& done, double seconds = 5.0)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(Dispatch, SerialQueueRunsBlocksOneAtATimeInOrder)
{
    auto queue = dispatch_queue_create("test.serial", QOS_CLASS_BACKGROUND);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    for (int i = 0; i < 200; ++i) {
        dispatch_async(queue, [&, i] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    dispatch_sync(queue, [] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i) << "position " << i;
    EXPECT_EQ(maxRunning.load(), 1);
}

// A limited queue runs up to its width at once, never more, and hands each lane that frees up
// the oldest block still waiting. Blocks end only when the test opens them, so what starts when
// is decided by the queue alone, not by how threads happen to be scheduled.
TEST(Dispatch, LimitedQueueRunsAtMostItsWidthAtOnceInOrder)
{
    constexpr int kWidth = 3;
    constexpr int kBlocks = 10;
    auto queue = dispatch_queue_create_limited("test.limited", kWidth, QOS_CLASS_USER_INITIATED);
    auto group = dispatch_group_create();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> started;
    std::vector<char> open(kBlocks, 0);
    for (int i = 0; i < kBlocks; ++i) {
        dispatch_group_async(group, queue, [&, i] {
            std::unique_lock lock(mutex);
            started.push_back(i);
            changed.notify_all();
            changed.wait(lock, [&] { return open[std::size_t(i)] != 0; });
        });
    }
    // Whatever happens below, every block is let go and has ended before the state goes.
    struct OpenAllAtEnd {
        std::mutex& mutex;
        std::condition_variable& changed;
        std::vector<char>& open;
        dispatch_group_t& group;
        ~OpenAllAtEnd()
        {
            {
                std::lock_guard lock(mutex);
                std::fill(open.begin(), open.end(), 1);
            }
            changed.notify_all();
            EXPECT_TRUE(dispatch_group_wait(group, 30));
        }
    } openAllAtEnd {mutex, changed, open, group};
    std::unique_lock lock(mutex);
    auto startedReach = [&](std::size_t count) {
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return started.size() >= count; });
    };
    auto noMoreStartWithin = [&](std::chrono::milliseconds wait) {
        const std::size_t count = started.size();
        lock.unlock();
        std::this_thread::sleep_for(wait);
        lock.lock();
        return started.size() == count;
    };

    // The first blocks take every lane; the rest wait.
    ASSERT_TRUE(startedReach(kWidth));
    EXPECT_TRUE(noMoreStartWithin(std::chrono::milliseconds(50))) << "more blocks ran at once than the queue has lanes";
    std::vector<int> first(started.begin(), started.end());
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int> {0, 1, 2}));
    // Each block that ends lets exactly one more start: the oldest waiting, whichever lane freed.
    const std::vector<int> ending {1, 0, 2, 3, 4, 5, 6};
    for (std::size_t k = 0; k < ending.size(); ++k) {
        open[std::size_t(ending[k])] = 1;
        changed.notify_all();
        ASSERT_TRUE(startedReach(kWidth + k + 1));
        EXPECT_EQ(started.back(), kWidth + int(k)) << "after block " << ending[k] << " ended";
        EXPECT_TRUE(noMoreStartWithin(std::chrono::milliseconds(20))) << "after block " << ending[k] << " ended";
    }
}

TEST(Dispatch, GroupNotifyRunsOnceAfterEveryMemberLeft)
{
    auto group = dispatch_group_create();
    std::atomic<int> finished{0};
    std::atomic<int> seenByNotify{-1};
    std::atomic<int> notifies{0};
    for (int i = 0; i < 8; ++i) {
        dispatch_group_async(group, dispatch_get_global_queue(QOS_CLASS_DEFAULT), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++finished;
        });
    }
    dispatch_group_enter(group); // a member that leaves from the main queue later
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        seenByNotify = finished.load();
        ++notifies;
    });
    dispatch_after(0.05, dispatch_get_main_queue(), [&] {
        ++finished;
        dispatch_group_leave(group);
    });
    ASSERT_TRUE(runMainUntil([&] { return notifies.load() > 0; }));
    EXPECT_EQ(seenByNotify.load(), 9);
    // A notify on an empty group fires at once; the first one never fires again.
    std::atomic<bool> second{false};
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { second = true; });
    ASSERT_TRUE(runMainUntil([&] { return second.load(); }));
    EXPECT_EQ(notifies.load(), 1);
    EXPECT_TRUE(dispatch_group_wait(group, 0));
}

TEST(Dispatch, AfterRunsNoEarlierThanItsDelayAndOnItsQueue)
{
    struct Case {
        double delay;
        dispatch_queue_t queue;
        bool expectMain;
    };
    const std::vector<Case> cases = {
        {0.2, dispatch_get_main_queue(), true},
        {0.1, dispatch_get_global_queue(QOS_CLASS_BACKGROUND), false},
        {0.15, dispatch_queue_create("test.after", QOS_CLASS_DEFAULT), false},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        std::atomic<qint64> firedAt{-1};
        std::atomic<bool> onMain{false};
        dispatch_after(c.delay, c.queue, [&] {
            onMain = dispatch_is_main_thread();
            firedAt = timer.elapsed();
        });
        EXPECT_FALSE(dispatch_is_idle(1.0)) << "a timer due soon keeps the app busy";
        ASSERT_TRUE(runMainUntil([&] { return firedAt.load() >= 0; }));
        EXPECT_GE(firedAt.load(), qint64(c.delay * 1000)) << c.queue->label();
        EXPECT_EQ(onMain.load(), c.expectMain) << c.queue->label();
    }
}

TEST(Dispatch, OnceRunsExactlyOnceUnderTwoThreads)
{
    for (int round = 0; round < 50; ++round) {
        dispatch_once_t flag;
        std::atomic<int> calls{0};
        std::atomic<bool> go{false};
        auto body = [&] {
            while (!go) { }
            dispatch_once(flag, [&] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++calls;
            });
            // Whoever returns from dispatch_once sees the block finished.
            EXPECT_EQ(calls.load(), 1);
        };
        std::thread a(body), b(body);
        go = true;
        a.join();
        b.join();
        EXPECT_EQ(calls.load(), 1) << "round " << round;
    }
}

TEST(Dispatch, SyncToMainFromMainRunsInlineAndFromOtherThreadsWaits)
{
    bool ran = false;
    dispatch_sync(dispatch_get_main_queue(), [&] { ran = true; });
    EXPECT_TRUE(ran);

    // From a background thread, the block runs on the main thread and the caller waits for it.
    std::atomic<bool> onMain{false};
    std::atomic<bool> callerResumed{false};
    std::atomic<bool> blockDoneBeforeResume{false};
    std::atomic<bool> blockDone{false};
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT), [&] {
        dispatch_sync(dispatch_get_main_queue(), [&] {
            onMain = dispatch_is_main_thread();
            blockDone = true;
        });
        blockDoneBeforeResume = blockDone.load();
        callerResumed = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return callerResumed.load(); }));
    EXPECT_TRUE(onMain.load());
    EXPECT_TRUE(blockDoneBeforeResume.load());
}

TEST(Dispatch, MainQueueKeepsSubmissionOrderAcrossThreads)
{
    std::vector<int> order;
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(1); });
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(3); });
    ASSERT_TRUE(runMainUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Dispatch, IdleOnceAllWorkHasRun)
{
    ASSERT_TRUE(runMainUntil([] { return dispatch_is_idle(1.0); }));
    std::atomic<bool> release{false};
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(dispatch_is_idle(1.0));
    release = true;
    EXPECT_TRUE(runMainUntil([] { return dispatch_is_idle(1.0); }));

    // A timer far in the future does not count as pending within a 1 s horizon.
    dispatch_after(5.0, dispatch_get_main_queue(), [] {});
    EXPECT_TRUE(dispatch_is_idle(1.0));
    EXPECT_FALSE(dispatch_is_idle(10.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
