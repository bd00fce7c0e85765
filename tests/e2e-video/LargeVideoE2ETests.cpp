// End to end through `tessarin --ui-test`: 4K and 8K videos (and a portrait 4K recording) compress
// and resize through the video tools, each marked with the lowest H.264 High level that holds
// its frame at its rate, at the tools' bit rate and key-frame interval, the turn kept.
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdlib>

namespace {

// The level is in the probe's whole-number form, ten times the H.264 level: 51 means 5.1. Width
// and height are those before the turn is applied, so a portrait recording shown as 2160 x 3840 is
// expected as 3840 by 2160.
struct Encoded {
    int width, height;   // as stored
    int level;
};

// Reports a wrong count without stopping, as it must return a value. With no file it returns an
// empty string rather than index an empty list; with several, the first.
QString onlyOutput(TessarinDriver& app)
{
    const QStringList outputs = QDir(app.sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files);
    EXPECT_EQ(outputs.size(), 1) << outputs.join(", ").toStdString();
    return outputs.isEmpty() ? QString() : app.sandbox() + "/Documents/" + outputs[0];
}

// Uses EXPECT throughout, so one run reports every property that differs. Turn and frame count are
// compared with the source's own probe, which lets the same checks serve each clip.
void expectEncoded(const QString& output, const QString& source, const Encoded& expected)
{
    const QJsonObject probe = probeMovie(output);
    const QJsonObject video = streamOf(probe, "video");
    EXPECT_EQ(video.value("codec_name").toString(), "h264");
    EXPECT_EQ(video.value("profile").toString(), "High");
    EXPECT_EQ(video.value("level").toInt(), expected.level);
    EXPECT_EQ(video.value("width").toInt(), expected.width);
    EXPECT_EQ(video.value("height").toInt(), expected.height);
    EXPECT_EQ(rotationOf(video), rotationOf(streamOf(probeMovie(source), "video")));
    EXPECT_EQ(streamOf(probe, "audio").value("codec_name").toString(), "aac");
    const std::vector<bool> keys = keyFrameFlags(output);
    EXPECT_EQ(keys.size(), keyFrameFlags(source).size()) << "every frame written";
    int sinceKey = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Counts the frames since the last key frame. With keys at 0 and 30 it climbs to 29 and
        // drops back to 0; were frame 30 not a key, it would reach 30 and fail there.
        sinceKey = keys[i] ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 30) << "frame " << i;
    }
    QString errors;
    EXPECT_TRUE(decodesCleanly(output, &errors)) << errors.toStdString();
}

// True once the picker lists at least one video. The first index reads a large video's header
// while the app may already be idle between its steps, so idle alone does not promise it.
bool waitForListedVideo(TessarinDriver& app, int seconds = 60)
{
    // Ten tries a second: the default 60 gives 600 tries, and somewhat more than 60 s in all,
    // since each query adds its own time. If the grid is not there yet, its count reads as 0 and
    // polling goes on.
    for (int tries = 0; tries < seconds * 10; ++tries) {
        const QJsonObject grid = app.top().value("outlets").toObject().value("collectionViewSelectVideos").toObject();
        if (grid.value("count").toInt() > 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Returns void because the ASSERT macros need it: each step relies on the one before, so the first
// failure skips the rest.
void openTool(TessarinDriver& app, const QString& button, const QString& screen)
{
    ASSERT_TRUE(app.tap(button).value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    ASSERT_TRUE(waitForListedVideo(app)) << QJsonDocument(app.state()).toJson().toStdString();
    const QJsonObject selected = app.select("collectionViewSelectVideos", 0);
    ASSERT_TRUE(selected.value("ok").toBool()) << QJsonDocument(selected).toJson().toStdString()
                                               << QJsonDocument(app.state()).toJson().toStdString();
    ASSERT_TRUE(app.waitForTop(screen));
    ASSERT_TRUE(app.waitForIdle());
}

// The name becomes the end of the gtest test name, so it must be unique in its suite and hold only
// letters, digits and underscores.
struct CompressCase {
    const char* name;
    Clip clip;
    Encoded encoded;
};

class LargeVideoCompress : public testing::TestWithParam<CompressCase> {};

TEST_P(LargeVideoCompress, IsMarkedWithTheLowestLevelThatHoldsIt)
{
    const CompressCase& c = GetParam();
    VideoLibrary library;
    const QString source = library.add(c.clip, "large.mp4");
    auto app = library.launch();
    openTool(*app, "btnVideoCompress", "CompressVideoScreen");
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 240)) << QJsonDocument(app->lastReply()).toJson().toStdString();
    ASSERT_TRUE(app->waitForIdle());
    expectEncoded(onlyOutput(*app), source, c.encoded);
}

// Levels follow from 16 x 16 blocks. A 4K frame has 240 x 135 = 32400; 30 a second make 972000,
// under level 5.1's limit of 983040, while 50 make 1620000 and need 5.2. An 8K frame has 480 x 270
// = 129600 blocks, more than any level below 6 allows, even at a low rate.
INSTANTIATE_TEST_SUITE_P(
    Clips, LargeVideoCompress,
    testing::Values(CompressCase { "uhd_4k_30", Clip::Uhd4K, { 3840, 2160, 51 } },
                    CompressCase { "uhd_8k_10", Clip::Uhd8K, { 7680, 4320, 60 } },
                    CompressCase { "portrait_4k_50", Clip::Portrait4K, { 3840, 2160, 52 } }),
    [](const auto& info) { return std::string(info.param.name); });

// The sizes are text because they are typed into fields or compared with labels. The tool screen
// writes a small x between the sides and the preview a capital X.
struct ResizeCase {
    const char* name;
    Clip clip;
    const char* originalSize;   // as the screen shows it
    const char* height;         // typed; the width follows
    const char* width;
    const char* previewSize;
    Encoded encoded;
};

class LargeVideoResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(LargeVideoResize, IsMarkedWithTheLowestLevelThatHoldsTheNewSize)
{
    const ResizeCase& c = GetParam();
    VideoLibrary library;
    const QString source = library.add(c.clip, "large.mp4");
    auto app = library.launch();
    openTool(*app, "btnVideoResize", "ResizeVideoScreen");
    EXPECT_EQ(outletText(app->state(), "lblOriginalSize"), c.originalSize);
    // Only the height is typed; the width must follow from the upright shape: 7680 * 2160 / 4320 =
    // 3840, and for the portrait clip 2160 * 1920 / 3840 = 1080.
    app->type("txtFieldEnterHeight", c.height);
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterWidth"), c.width);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("ResizeVideoPreview", 240)) << QJsonDocument(app->lastReply()).toJson().toStdString();
    ASSERT_TRUE(app->waitForIdle());
    EXPECT_EQ(outletText(app->state(), "lblSize"), c.previewSize);
    expectEncoded(onlyOutput(*app), source, c.encoded);
}

// The portrait case is typed and shown upright, 1080 by 1920, but expected in the file as 1920 by
// 1080, because the turn is kept and not baked into the frames.
INSTANTIATE_TEST_SUITE_P(
    Clips, LargeVideoResize,
    testing::Values(ResizeCase { "uhd_8k_to_4k", Clip::Uhd8K, "7680 x 4320", "2160", "3840", "3840 X 2160", { 3840, 2160, 51 } },
                    ResizeCase { "portrait_4k_to_full_hd", Clip::Portrait4K, "2160 x 3840", "1920", "1080", "1080 X 1920", { 1920, 1080, 41 } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
