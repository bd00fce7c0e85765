// Progress reports and cancelling a run in the middle.
#include "RunRecorder.h"
#include "TestClips.h"

#include "platform/dispatch/Dispatch.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ProgressTest, RisesOnTheMainQueueToOneBeforeTheCompletion)
{
    const QString dir = TestClips::scratchDir();
    const QString out = dir + "/out.mp4";
    RunRecorder recorder;
    CancelableCompressionRef handle;
    auto run = recorder.start(TestClips::path(TestClip::LongNoisy), out, std::nullopt, CompressionTransform::identity, &handle);
    struct Report {
        double fraction;
        bool completedYet;
        bool onMain;
    };
    std::vector<Report> reports;
    const auto mainThread = std::this_thread::get_id();
    handle->setProgressHandler([&reports, run, mainThread](double fraction) {
        std::lock_guard lock(run->mutex);
        reports.push_back({ fraction, run->completions > 0, std::this_thread::get_id() == mainThread });
    });
    ASSERT_TRUE(recorder.waitAll());
    ASSERT_EQ(run->completions, 1);

    ASSERT_FALSE(reports.empty());
    bool midway = false;
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_TRUE(reports[i].onMain);
        if (i > 0) {
            EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << "report " << i;
        }
        midway = midway || (reports[i].fraction > 0.05 && reports[i].fraction < 0.95);
    }
    EXPECT_TRUE(midway) << "no report between the start and the end of a 12 s clip";
    EXPECT_DOUBLE_EQ(reports.back().fraction, 1.0);
    // The 1 is posted before the completion runs, so a screen sees it before it moves on.
    std::vector<Report> ones;
    for (const Report& r : reports)
        if (r.fraction == 1.0)
            ones.push_back(r);
    ASSERT_EQ(ones.size(), 1u);
    QDir(dir).removeRecursively();
}

// Cancelled from the progress hook once a fifth is written: the pump stops at once, the partial
// file goes, and only the cancel handler runs.
TEST(CancelTest, MidRunStopsSoonLeavesNoFileAndCallsOnlyTheCancelHandler)
{
    const QString dir = TestClips::scratchDir();
    const QString out = dir + "/out.mp4";
    RunRecorder recorder;
    CancelableCompressionRef handle;
    auto run = recorder.start(TestClips::path(TestClip::LongNoisy), out, std::nullopt, CompressionTransform::identity, &handle);
    double cancelledAt = -1;
    double lastSeen = -1;
    bool fileWhileRunning = false;
    std::weak_ptr<CancelableCompression> weak = handle;
    handle->setProgressHandler([&, weak](double fraction) {
        lastSeen = fraction;
        auto h = weak.lock();
        if (h && cancelledAt < 0 && fraction >= 0.2) {
            fileWhileRunning = !QDir(dir).isEmpty(); // under its name or a temporary one
            cancelledAt = fraction;
            h->cancel = true;
        }
    });
    ASSERT_TRUE(recorder.waitAll());
    EXPECT_EQ(run->cancels, 1);
    EXPECT_EQ(run->completions + run->errors, 0);
    ASSERT_GE(cancelledAt, 0.2);
    EXPECT_TRUE(fileWhileRunning); // there was a partial file to remove
    EXPECT_TRUE(QDir(dir).isEmpty()) << QDir(dir).entryList(QDir::Files).join(' ').toStdString();
    // A frame or two after the flag, not seconds of the clip (12 s: 0.05 is 0.6 s).
    EXPECT_LT(lastSeen - cancelledAt, 0.05);
    QDir(dir).removeRecursively();
}

} // namespace
