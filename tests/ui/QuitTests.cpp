// The way out: closing the window or Ctrl+Q asks first while a job that asks runs (over the
// progress overlay too); Cancel keeps working; "Stop and Quit" stops the jobs and leaves the
// event loop only once they have ended; calls to the overlay from a worker after the queues
// closed are dropped, not bounced back and forth.
#include "UiTestSupport.h"

#include "app/QuitQuestion.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ApplicationQuit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Starts jobs, asks the application to quit in several ways, and checks the question, the jobs'
// stop callbacks and how the event loop ends. RunningJobs, ApplicationQuit and ProgressHUD are
// static, so the fixture clears what they hold around each use. Tests that run the loop also arm a
// timer that exits with code 3 after 10 seconds: a quit that does not come then fails the
// comparison with 0 instead of hanging the run.
struct QuitFixture : WindowFixture {
    QuitFixture()
        : WindowFixture(std::make_shared<UIViewController>())
    {
        RunningJobs::resetForTesting();
        ApplicationQuit::resetForTesting();
        QuitQuestion::install();
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskType::Gradient);
    }
    ~QuitFixture()
    {
        // A failed ASSERT can leave a test with the question still up and the overlay set aside.
        // Both are undone here, the question by answering Cancel, and the jobs and the quit state
        // are reset last because that answer may still touch them.
        ProgressHUD::setAside(false);
        ProgressHUD::dismiss();
        for (UIViewController* presented : window->presentedViewControllers())
            if (auto* alert = dynamic_cast<UIAlertController*>(presented))
                alert->pressButtonWithTitle(QuitQuestion::kCancelTitle);
        RunningJobs::resetForTesting();
        ApplicationQuit::resetForTesting();
    }
    // Gives the first alert presented in the window, or nullptr when there is none. The pointer is
    // borrowed, so it must not be used once the alert has closed.
    UIAlertController* alert() const
    {
        for (UIViewController* presented : window->presentedViewControllers())
            if (auto* shown = dynamic_cast<UIAlertController*>(presented))
                return shown;
        return nullptr;
    }
};

struct WayOut {
    const char* name;
    bool overlayUp;
    // Called twice for each way, the second time with the question already showing, so it has to
    // be repeatable.
    std::function<void(UIWindow*)> ask;
};

// Both triggers, each with the overlay down and up.
const WayOut kWaysOut[] = {
    {.name = "closing the window", .overlayUp = false, .ask = [](UIWindow* w) { w->close(); }},
    {.name = "Ctrl+Q", .overlayUp = false, .ask = [](UIWindow* w) { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }},
    {.name = "Ctrl+Q over the progress overlay", .overlayUp = true, .ask = [](UIWindow* w) { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); }},
    {.name = "closing the window under the overlay", .overlayUp = true, .ask = [](UIWindow* w) { w->close(); }},
};

TEST(Quit, AsksWhileAJobRunsAndCancelKeepsWorking)
{
    for (const WayOut& way : kWaysOut) {
        SCOPED_TRACE(way.name);
        QuitFixture f;
        int stops = 0;
        RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Video compression"), .askBeforeQuit = true,
                                                         .stop = [&stops] { ++stops; }});
        if (way.overlayUp)
            ProgressHUD::showProgress(0.4, QStringLiteral("Compressing Video..."));
        way.ask(f.window.get());
        settle();
        UIAlertController* alert = f.alert();
        ASSERT_NE(alert, nullptr) << "no question";
        EXPECT_EQ(alert->title(), QStringLiteral("Video compression is still running. Stop it and quit?"));
        // The close has to be refused, because the window must stay to hold the question.
        EXPECT_TRUE(f.window->isVisible());
        EXPECT_FALSE(ProgressHUD::isVisible()) << "the overlay hides the question";
        // Asking again while the question is up asks nothing more.
        way.ask(f.window.get());
        settle();
        EXPECT_EQ(f.window->presentedViewControllers().size(), 1u);

        EXPECT_TRUE(alert->pressButtonWithTitle(QuitQuestion::kCancelTitle));
        settle();
        EXPECT_EQ(f.alert(), nullptr);
        EXPECT_EQ(stops, 0);
        EXPECT_FALSE(ApplicationQuit::inProgress());
        EXPECT_EQ(RunningJobs::count(), 1);
        // The overlay is set aside for the question, not dismissed, so Cancel brings it back with
        // its 0.4 intact. In the ways without an overlay the progress is empty and value_or gives
        // -1.
        EXPECT_EQ(ProgressHUD::isVisible(), way.overlayUp) << "the overlay is not back as it was";
        EXPECT_EQ(ProgressHUD::state().progress.value_or(-1), way.overlayUp ? 0.4 : -1);
    }
}

TEST(Quit, AJobThatDoesNotAskAndNoJobAtAllQuitAtOnce)
{
    for (bool withJob : {false, true}) {
        SCOPED_TRACE(withJob ? "a scan runs" : "nothing runs");
        QuitFixture f;
        std::atomic<int> stops {0};
        RunningJobs::JobHandle job;
        // Captures the variable job by reference because it is still empty while the argument of
        // begin is being built; it is filled by the time the quit calls stop. Ending the job
        // inside stop leaves nothing to wait for.
        if (withJob)
            job = RunningJobs::begin({.title = QStringLiteral("Duplicate scan"), .stop = [&stops, &job] { ++stops; job->end(); }});
        // A zero timer fires once exec() is running, so the key arrives while there is a loop to
        // leave.
        QTimer::singleShot(0, [&f] { QTest::keyClick(f.window.get(), Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(10000, [] { QApplication::exit(3); });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(f.alert(), nullptr);
        EXPECT_EQ(stops.load(), withJob ? 1 : 0);
    }
}

TEST(Quit, StopAndQuitStopsTheJobsAndLeavesTheLoopOnlyOnceTheyEnded)
{
    QuitFixture f;
    std::atomic<int> stops {0};
    // Its stop only counts and does not end the job, so the loop has to wait for the end() that
    // comes from the timer at 200 ms.
    RunningJobs::JobHandle compression = RunningJobs::begin({.title = QStringLiteral("Video compression"), .askBeforeQuit = true,
                                                             .stop = [&stops] { ++stops; }});
    // A deletion is left to finish, not stopped.
    RunningJobs::JobHandle deletion = RunningJobs::begin({.title = QStringLiteral("Deletion"), .askBeforeQuit = true,
                                                          .whenQuitting = RunningJobs::WhenQuitting::Finish,
                                                          .stop = [&stops] { stops += 100; }});
    bool asked = false, compressionEnded = false, deletionEnded = false;
    QTimer::singleShot(0, [&] {
        f.window->close();
        // Read straight after close() without settling, so the question has to be up by the time
        // close() returns. If it is not, nothing presses the quit button and asked stays false.
        asked = f.alert() != nullptr;
        if (asked)
            f.alert()->pressButtonWithTitle(QuitQuestion::kQuitTitle);
    });
    // The compression cleans up and ends a little later, the deletion later still.
    QTimer::singleShot(200, [&] {
        compressionEnded = true;
        compression->end();
    });
    QTimer::singleShot(400, [&] {
        deletionEnded = true;
        deletion->end();
    });
    QTimer::singleShot(10000, [] { QApplication::exit(3); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(compressionEnded && deletionEnded) << "left the loop before the jobs ended";
    // The compression adds 1, while the deletion's stop would add 100, so a total of 101 would
    // mean that the job left to finish was stopped too.
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(ApplicationQuit::inProgress());
    // A job begun on the way out is stopped at once.
    int lateStops = 0;
    // The quit is still in progress, so begin itself has to call stop; the count is checked with
    // no turn of the event loop in between.
    RunningJobs::JobHandle late = RunningJobs::begin({.title = QStringLiteral("Late"), .stop = [&lateStops] { ++lateStops; }});
    EXPECT_EQ(lateStops, 1);
}

TEST(Quit, AWayOutThatDoesNotAskGoesOnWhileTheQuestionIsUp)
{
    QuitFixture f;
    int stops = 0;
    RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Video resizing"), .askBeforeQuit = true,
                                                     .stop = [&stops] { ++stops; }});
    f.window->close();
    settle();
    ASSERT_NE(f.alert(), nullptr);
    // The automation's quit (or the end of its input) while the question waits for an answer.
    ApplicationQuit::request(ApplicationQuit::Ask::Never);
    EXPECT_TRUE(ApplicationQuit::inProgress());
    // The request stops the job directly, although nobody has answered the question yet.
    EXPECT_EQ(stops, 1);
    // A late answer changes nothing.
    f.alert()->pressButtonWithTitle(QuitQuestion::kCancelTitle);
    EXPECT_TRUE(ApplicationQuit::inProgress());
    // The last job ends before exec() has started, so the exit has to be carried over into the
    // loop; an exit called with no loop running would be lost.
    job->end();
    QTimer::singleShot(10000, [] { QApplication::exit(3); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(Quit, OverlayCallsFromAWorkerAfterTheCloseAreDropped)
{
    QuitFixture f;
    ProgressHUD::showProgress(0.1, QStringLiteral("Find Duplicate Images."));
    // Asserted, because the rest of the test means something only once the queues are closed.
    ASSERT_TRUE(dispatch_shutdown(2.0));
    std::atomic<bool> returned {false};
    std::thread worker([&returned] {
        // Before the fix each call forwarded itself to the main queue, which ran it again here.
        ProgressHUD::showProgress(0.9, QStringLiteral("Find Duplicate Images."));
        ProgressHUD::dismiss();
        returned.store(true);
    });
    // A call that went back and forth without end would keep the worker from finishing, and the
    // test would hang at this join.
    worker.join();
    EXPECT_TRUE(returned.load());
    // Gives a call forwarded to this thread its chance to run before the state is read. The
    // progress must still be 0.1, neither raised to 0.9 nor cleared by the dismissal.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(ProgressHUD::state().progress.value_or(-1), 0.1);
    // The queues are shared by the whole test program, so they are opened again for the tests that
    // follow.
    dispatch_reopen_for_testing();
}

} // namespace
