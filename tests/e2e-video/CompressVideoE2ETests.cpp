// End to end through `tessarin --ui-test`: video compression from the picker to the compressed
// video's preview, with the preview's play, share, save and home; a video without sound.
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Returns bare file names, not paths, so callers put the sandbox's Documents path in front again.
// A missing folder gives an empty list too, the same as a folder without a match.
QStringList outputsIn(const QString& sandbox)
{
    return QDir(sandbox + "/Documents").entryList({"Video_*.mp4"}, QDir::Files);
}

// Checks with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failed step it therefore goes on, and the state returned is that of whichever
// screen is up. It picks entry 0, so the clip under test must be in the library before launch.
QJsonObject openCompressScreen(TessarinDriver& app)
{
    EXPECT_TRUE(app.tap("btnVideoCompress").value("ok").toBool());
    EXPECT_TRUE(app.waitForIdle());
    EXPECT_TRUE(app.select("collectionViewSelectVideos", 0).value("ok").toBool());
    EXPECT_TRUE(app.waitForTop("CompressVideoScreen"));
    EXPECT_TRUE(app.waitForIdle());
    return app.state();
}

} // namespace

TEST(CompressVideo, CompressesIntoTheDocumentsFolderAndThePreviewPlaysSharesSavesAndGoesHome)
{
    // Clips are added before the launch. Locals are destroyed in reverse order, so the app goes
    // away before the library it was launched from.
    VideoLibrary library;
    const QString source = library.add(Clip::WithSound, "holiday.mp4");
    auto app = library.launch();

    // The tool screen shows the library's movie.
    const QJsonObject tool = openCompressScreen(*app);
    EXPECT_EQ(outletText(tool, "lblTitle"), "holiday.mp4");
    EXPECT_EQ(outletText(tool, "lblTime"), "00:01");
    // The division is done in float and only then widened for the format, so the expected text
    // carries single-precision rounding. A file of 1572864 bytes gives "1.50 MB".
    EXPECT_EQ(outletText(tool, "lblSize"), QString::asprintf("%0.2f MB", double(float(QFileInfo(source).size()) / 1048576.0f)));
    const QJsonObject thumbnail = tool.value("top").toObject().value("outlets").toObject().value("ivImage").toObject().value("image").toObject();
    EXPECT_EQ(thumbnail.value("width").toInt(), 320);
    EXPECT_EQ(thumbnail.value("height").toInt(), 180);

    // Taken before the tap, as the file name holds whole seconds. With the tap at second 100 and
    // the preview ready at 103, any number from 100 to 103 passes.
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    // Read straight after the tap's reply with no wait, so the status has to be up by the time the
    // tap is answered.
    const QJsonObject hud = app->state().value("hud").toObject();
    EXPECT_EQ(hud.value("kind").toString(), "status");
    EXPECT_EQ(hud.value("text").toString(), "Compressing Video...");
    ASSERT_TRUE(app->waitForTop("CompressVideoPreview", 120)) << QJsonDocument(app->lastReply()).toJson().toStdString();
    ASSERT_TRUE(app->waitForIdle());
    const qint64 finished = QDateTime::currentSecsSinceEpoch();

    // One new file named by the time of Done, complete and playable: H.264 and AAC stereo.
    const QStringList outputs = outputsIn(app->sandbox());
    // Fatal on purpose: outputs[0] is used from here on, and indexing an empty list is not
    // allowed.
    ASSERT_EQ(outputs.size(), 1) << outputs.join(", ").toStdString();
    const QRegularExpressionMatch name = QRegularExpression("^Video_(\\d+)\\.mp4$").match(outputs[0]);
    ASSERT_TRUE(name.hasMatch());
    EXPECT_GE(name.captured(1).toLongLong(), started);
    EXPECT_LE(name.captured(1).toLongLong(), finished);
    const QString output = app->sandbox() + "/Documents/" + outputs[0];
    const QJsonObject probe = probeMovie(output);
    EXPECT_EQ(streamOf(probe, "video").value("codec_name").toString(), "h264");
    EXPECT_EQ(streamOf(probe, "video").value("width").toInt(), 320);
    EXPECT_EQ(streamOf(probe, "video").value("height").toInt(), 180);
    EXPECT_EQ(streamOf(probe, "audio").value("codec_name").toString(), "aac");
    EXPECT_EQ(streamOf(probe, "audio").value("channels").toInt(), 2);
    // A probe can succeed on a file whose frames are damaged, so the whole movie is decoded as
    // well.
    QString decodeErrors;
    EXPECT_TRUE(decodesCleanly(output, &decodeErrors)) << decodeErrors.toStdString();

    // The preview: the file written, its size in units of 1024, its duration.
    const QJsonObject preview = app->state();
    EXPECT_EQ(outletText(preview, "lblTitle"), outputs[0]);
    const qint64 bytes = QFileInfo(output).size();
    // The KB text expected below fits only this range, so a clip or bit rate that leaves it stops
    // here instead of failing on the label. Within it, 1536 bytes reads "1.50 KB".
    ASSERT_GT(bytes, 1024);
    ASSERT_LE(bytes, 1048576);
    EXPECT_EQ(outletText(preview, "lblSize"), QString::asprintf("%4.2f KB", double(bytes) / 1024.0));
    EXPECT_EQ(outletText(preview, "lblTime"), "00:01");

    // Play: the player overlay plays the file and closes.
    const QString fileURL = QUrl::fromLocalFile(output).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(app->tap("btnPlay").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"player", true}}));
    EXPECT_EQ(app->state().value("player").toObject().value("url").toString(), fileURL);
    // It plays: the position moves (checked for up to 30 s, a bound, not a speed goal).
    double position = 0;
    // The pause sits in the loop's step, so the first reading comes at once and the loop ends
    // without another pause when the position has moved. A missing player reads as 0 and just
    // keeps the loop going.
    for (QDeadlineTimer deadline(30000); position <= 0 && !deadline.hasExpired(); QThread::msleep(100))
        position = app->state().value("player").toObject().value("position").toDouble();
    EXPECT_GT(position, 0);
    EXPECT_TRUE(app->send({{"cmd", "player"}, {"action", "close"}}).value("ok").toBool());
    // An absent key would be undefined, which isNull() does not accept, so the state has to carry
    // an explicit null once the player is closed.
    EXPECT_TRUE(app->state().value("player").isNull());

    // Share offers exactly the file URL.
    ASSERT_TRUE(app->tap("btnShare").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"share", true}}));
    const QJsonArray items = app->state().value("share").toObject().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value("kind").toString(), "url");
    EXPECT_EQ(items[0].toObject().value("value").toString(), fileURL);
    EXPECT_TRUE(app->share("cancel").value("ok").toBool());

    // Save adds exactly one video to the library and leaves the file where it is.
    const QJsonArray before = app->library();
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    EXPECT_EQ(app->state().value("hud").toObject().value("text").toString(), "Saving Video...");
    // The library is read again only after this message; reading it earlier could miss an asset
    // still being added.
    ASSERT_TRUE(app->waitFor({{"hudText", "Video saved to photo library"}}));
    EXPECT_EQ(app->state().value("hud").toObject().value("kind").toString(), "success");
    const QJsonArray after = app->library();
    ASSERT_EQ(after.size(), before.size() + 1);
    int videos = 0;
    for (const QJsonValue& asset : after) {
        // The source is left out by its path, so what remains must be the saved video. Its byte
        // count has to equal the output's, which a second encoding would hardly match.
        if (asset.toObject().value("path").toString() == source)
            continue;
        EXPECT_EQ(asset.toObject().value("mediaType").toInt(), 2);
        EXPECT_EQ(QFileInfo(asset.toObject().value("path").toString()).size(), bytes);
        ++videos;
    }
    EXPECT_EQ(videos, 1);
    EXPECT_TRUE(QFileInfo::exists(output));

    // Home pops everything above HomeScreen in one step.
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}));
    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    const QJsonArray stack = app->state().value("stack").toArray();
    // The stack is listed from the bottom up and compared whole, so a second HomeScreen pushed on
    // top would fail as surely as a tool screen left behind.
    EXPECT_EQ(stack, QJsonArray({"ViewController", "HomeScreen"}));
    EXPECT_TRUE(QFileInfo::exists(output));
}

TEST(CompressVideo, VideoWithoutSoundShowsTheInfoAndStays)
{
    VideoLibrary library;
    library.add(Clip::Silent, "quiet.mp4");
    auto app = library.launch();
    openCompressScreen(*app);

    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video has no sound.Please select another video"}}));
    // One snapshot serves both checks, so the message kind and the console line belong to the same
    // moment.
    const QJsonObject shown = app->state();
    EXPECT_EQ(shown.value("hud").toObject().value("kind").toString(), "info");
    // Matches a whole console entry, not part of one, so the text has to be exact.
    EXPECT_TRUE(shown.value("console").toArray().contains("no audio detected, removed the track"));

    // The message goes away by itself; the screen stays and no file was made.
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}));
    // Waits for idle before looking in the folder, so that work still running after the message
    // has gone is not overlooked.
    ASSERT_TRUE(app->waitForIdle());
    const QJsonObject after = app->state();
    EXPECT_EQ(topClass(after), "CompressVideoScreen");
    EXPECT_TRUE(outputsIn(app->sandbox()).isEmpty());
    for (const QJsonValue& line : after.value("console").toArray())
        EXPECT_FALSE(line.toString().startsWith("Error: ")) << line.toString().toStdString();
}
