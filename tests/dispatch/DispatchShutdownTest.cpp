// Dispatch at the way out: once the queues are closed nothing new runs (main-queue work never
// runs on a worker), dropped blocks are destroyed on the main thread, waiting syncs are let go,
// and the workers are joined within the bound (or the bound is reported).
#include "platform/dispatch/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records where the block that captured it was destroyed.
struct DestroyedWhere {
    std::atomic<bool>* destroyed;
    std::atomic<bool>* onMain;
    ~DestroyedWhere()
    {
        onMain->store(dispatch_is_main_thread());
        destroyed->store(true);
    }
};

class DispatchShutdown : public ::testing::Test {
protected:
    void TearDown() override
    {
        release.store(true);
        dispatch_shutdown(10);
        dispatch_reopen_for_testing();
        QCoreApplication::processEvents();
    }

    // Blocks until the queues are closed (or `release`), as a job still running at the end would.
    void waitForClose()
    {
        while (!dispatch_is_closed() && !release.load())
            std::this_thread::sleep_for(1ms);
    }

    std::atomic<bool> release {false};
};

struct LateSubmission {
    const char* name;
    // Hands `block` to a queue from a worker, after the close.
    std::function<void(dispatch_block_t block)> submit;
    // async: the queue owns the block (a sync's block stays the caller's).
    bool queueOwnsBlock = true;
};

TEST_F(DispatchShutdown, WorkHandedToAnyQueueAfterTheCloseIsDroppedAndDestroyedOnTheMainThread)
{
    const LateSubmission rows[] = {
        {.name = "main async", .submit = [](dispatch_block_t b) { dispatch_async(dispatch_get_main_queue(), std::move(b)); }},
        {.name = "main sync", .submit = [](dispatch_block_t b) { dispatch_sync(dispatch_get_main_queue(), std::move(b)); }, .queueOwnsBlock = false},
        {.name = "main after", .submit = [](dispatch_block_t b) { dispatch_after(0.0, dispatch_get_main_queue(), std::move(b)); }},
        {.name = "global async", .submit = [](dispatch_block_t b) { dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT), std::move(b)); }},
        {.name = "serial async", .submit = [](dispatch_block_t b) { dispatch_async(dispatch_queue_create("late"), std::move(b)); }},
        {.name = "serial sync", .submit = [](dispatch_block_t b) { dispatch_sync(dispatch_queue_create("late"), std::move(b)); }, .queueOwnsBlock = false},
    };
    for (const LateSubmission& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> ran {false}, ranOnWorker {false}, destroyed {false}, onMain {false}, submitReturned {false};
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [&] {
            waitForClose();
            auto witness = std::make_shared<DestroyedWhere>(DestroyedWhere {&destroyed, &onMain});
            row.submit([&ran, &ranOnWorker, witness] {
                ran.store(true);
                ranOnWorker.store(!dispatch_is_main_thread());
            });
            witness.reset();
            submitReturned.store(true); // a sync is let go rather than left waiting
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(dispatch_shutdown(5.0));
        EXPECT_LT(clock.elapsed(), 4000);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran.load());
        EXPECT_FALSE(ranOnWorker.load());
        EXPECT_TRUE(submitReturned.load());
        EXPECT_TRUE(destroyed.load());
        if (row.queueOwnsBlock) {
            EXPECT_TRUE(onMain.load()) << "a dropped block was destroyed on a worker";
        }
        dispatch_reopen_for_testing();
    }
}

TEST_F(DispatchShutdown, MainQueueWorkPostedBeforeTheCloseButNotRunYetIsDropped)
{
    std::atomic<int> ran {0};
    for (int i = 0; i < 10; ++i)
        dispatch_async(dispatch_get_main_queue(), [&] { ++ran; });
    EXPECT_TRUE(dispatch_shutdown(1.0));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran.load(), 0);
}

TEST_F(DispatchShutdown, ASerialQueueStartsNothingMoreOnceClosed)
{
    auto queue = dispatch_queue_create("test.closing", QOS_CLASS_BACKGROUND);
    std::atomic<bool> firstRan {false};
    std::atomic<int> laterRan {0};
    dispatch_async(queue, [&] {
        firstRan.store(true);
        waitForClose();
    });
    for (int i = 0; i < 50; ++i)
        dispatch_async(queue, [&] { ++laterRan; });
    while (!firstRan.load())
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(dispatch_shutdown(5.0));
    EXPECT_EQ(laterRan.load(), 0);
}

TEST_F(DispatchShutdown, RunningWorkIsWaitedForAndEveryWorkerJoinedWithinTheBound)
{
    // Jobs told to stop finish their current unit of work; the close waits for that.
    std::atomic<int> finished {0};
    for (int i = 0; i < 8; ++i) {
        dispatch_async(dispatch_get_global_queue(dispatch_qos_class_t(i % 5)), [&] {
            waitForClose();
            std::this_thread::sleep_for(50ms);
            ++finished;
        });
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(dispatch_shutdown(5.0));
    EXPECT_EQ(finished.load(), 8) << "returned before the running blocks ended";
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(DispatchShutdown, WorkThatOutlivesTheBoundIsReported)
{
    std::atomic<bool> started {false};
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [&] {
        started.store(true);
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    while (!started.load())
        std::this_thread::sleep_for(1ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(dispatch_shutdown(0.3));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 2000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
