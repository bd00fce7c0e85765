// End to end through `tessarin --ui-test`: both video tools show how far a run is and can be
// stopped. While a run lasts the window keeps answering `state`, the overlay keeps its status
// text with a rising progress ring and a Cancel; Cancel halfway leaves no file in Documents,
// nothing new in the library and the user on the tool screen, ready for another Done.
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

struct Tool {
    QString homeButton;
    QString screen;
    QString status;
    QString preview;
    QString width; // typed into the width field (the height follows); empty for compression
};

void PrintTo(const Tool& tool, std::ostream* out)
{
    *out << tool.screen.toStdString();
}

const Tool kCompress {"btnVideoCompress", "CompressVideoScreen", "Compressing Video...", "CompressVideoPreview", {}};
const Tool kResize {"btnVideoResize", "ResizeVideoScreen", "Resizing Video...", "ResizeVideoPreview", "320"};

void openTool(TessarinDriver& app, const Tool& tool)
{
    ASSERT_TRUE(app.tap(tool.homeButton).value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    ASSERT_TRUE(app.select("collectionViewSelectVideos", 0).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop(tool.screen));
    ASSERT_TRUE(app.waitForIdle());
    if (!tool.width.isEmpty()) {
        ASSERT_TRUE(app.type("txtFieldEnterWidth", tool.width).value("ok").toBool());
    }
}

QStringList documents(TessarinDriver& app)
{
    return QDir(app.sandbox() + "/Documents").entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
}

// What the overlay showed while a run lasted, sampled every 50 ms through `state`.
struct Watch {
    std::vector<double> progress;     // every progress value seen, in order
    bool alwaysCancellable = true;    // every sample with a ring offered Cancel
    bool statusKept = true;           // every visible sample kept the status text
    qint64 slowestAnswerMs = 0;       // the longest `state` round trip
    QJsonObject last;                 // the last state
};

// Samples until `stop` holds for the state or `seconds` pass.
Watch watchRun(TessarinDriver& app, const Tool& tool, const std::function<bool(const QJsonObject&)>& stop, double seconds = 150)
{
    Watch watch;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QElapsedTimer answer;
        answer.start();
        const QJsonObject state = app.state();
        watch.slowestAnswerMs = std::max(watch.slowestAnswerMs, answer.elapsed());
        watch.last = state;
        const QJsonObject hud = state.value("hud").toObject();
        if (hud.value("visible").toBool() && hud.value("kind").toString() == "status") {
            watch.statusKept = watch.statusKept && hud.value("text").toString() == tool.status;
            if (hud.contains("progress")) {
                watch.progress.push_back(hud.value("progress").toDouble());
                watch.alwaysCancellable = watch.alwaysCancellable && hud.value("cancellable").toBool();
            }
        }
        if (stop(state))
            break;
        QThread::msleep(50);
    }
    return watch;
}

class VideoRun : public testing::TestWithParam<Tool> { };

} // namespace

TEST_P(VideoRun, ShowsRisingProgressAndAnswersWhileItRuns)
{
    const Tool tool = GetParam();
    VideoLibrary library;
    library.add(Clip::Long, "long.mp4");
    auto app = library.launch();
    openTool(*app, tool);

    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    const Watch watch = watchRun(*app, tool, [&](const QJsonObject& state) { return topClass(state) == tool.preview; });
    ASSERT_EQ(topClass(watch.last), tool.preview) << QJsonDocument(watch.last).toJson().toStdString();

    ASSERT_FALSE(watch.progress.empty());
    EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
    EXPECT_GE(watch.progress.front(), 0.0);
    EXPECT_LE(watch.progress.back(), 1.0);
    const bool sawMidway = std::any_of(watch.progress.begin(), watch.progress.end(), [](double p) { return p > 0.0 && p < 1.0; });
    EXPECT_TRUE(sawMidway) << "the ring never moved between 0 and 1 over " << watch.progress.size() << " samples";
    EXPECT_TRUE(watch.alwaysCancellable);
    EXPECT_TRUE(watch.statusKept);
    // Generous: the goal (100 ms) is measured in bench/, this only catches a frozen window.
    EXPECT_LT(watch.slowestAnswerMs, 3000);
    EXPECT_EQ(QDir(app->sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files).size(), 1);
}

TEST_P(VideoRun, CancelHalfwayLeavesNoFileAndTheToolScreenReady)
{
    const Tool tool = GetParam();
    VideoLibrary library;
    library.add(Clip::Long, "long.mp4");
    auto app = library.launch();
    const QJsonArray libraryBefore = app->library();
    openTool(*app, tool);
    const QStringList documentsBefore = documents(*app);

    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    // Well into the run: a third done, or three seconds in.
    QElapsedTimer sinceDone;
    sinceDone.start();
    const Watch watch = watchRun(*app, tool, [&](const QJsonObject& state) {
        return state.value("hud").toObject().value("progress").toDouble() >= 0.3 || sinceDone.elapsed() > 3000
            || topClass(state) != tool.screen;
    });
    ASSERT_EQ(topClass(watch.last), tool.screen) << "the run ended before it could be stopped";
    ASSERT_TRUE(watch.last.value("hud").toObject().value("cancellable").toBool()) << QJsonDocument(watch.last).toJson().toStdString();
    // Touches other than Cancel stay blocked.
    EXPECT_EQ(app->tap("btnBack").value("error").toString(), "blocked");

    const QJsonObject cancelled = app->send({{"cmd", "hud"}, {"action", "cancel"}});
    EXPECT_TRUE(cancelled.value("ok").toBool()) << QJsonDocument(cancelled).toJson().toStdString();
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 60)) << QJsonDocument(app->lastReply()).toJson().toStdString();
    ASSERT_TRUE(app->waitForIdle());

    const QJsonObject after = app->state();
    EXPECT_EQ(topClass(after), tool.screen);
    EXPECT_EQ(documents(*app), documentsBefore);
    EXPECT_EQ(app->library(), libraryBefore);
    EXPECT_TRUE(app->stderrOutput().contains("Canceled.")) << app->stderrOutput().toStdString();
    EXPECT_EQ(app->send({{"cmd", "hud"}, {"action", "cancel"}}).value("error").toString(), "not cancellable");

    // As before Done: another Done runs to the preview and writes one file.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop(tool.preview, 150)) << QJsonDocument(app->lastReply()).toJson().toStdString();
    EXPECT_EQ(QDir(app->sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Tools, VideoRun, testing::Values(kCompress, kResize),
    [](const testing::TestParamInfo<Tool>& info) { return info.param.screen.toStdString(); });
