// End to end through `tessarin --ui-test`: video resizing — the upright size, the width and
// height fields with and without the aspect-ratio lock, the resized video's preview showing the
// size written (also when the transcoder evens out odd sides), sizes the transcoder refuses, and
// a movie the library cannot deliver.
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cstdlib>

namespace {

const QString kAspectMessage =
    "You can specify only one dimentions (Width or Height). The second one will calculated to preserve video aspect ratio.";

QJsonObject openResizeScreen(TessarinDriver& app)
{
    EXPECT_TRUE(app.tap("btnVideoResize").value("ok").toBool());
    EXPECT_TRUE(app.waitForIdle());
    EXPECT_TRUE(app.select("collectionViewSelectVideos", 0).value("ok").toBool());
    EXPECT_TRUE(app.waitForTop("ResizeVideoScreen"));
    EXPECT_TRUE(app.waitForIdle());
    return app.state();
}

QString onlyOutput(TessarinDriver& app)
{
    const QStringList outputs = QDir(app.sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files);
    EXPECT_EQ(outputs.size(), 1) << outputs.join(", ").toStdString();
    return outputs.isEmpty() ? QString() : app.sandbox() + "/Documents/" + outputs[0];
}

QString imageName(const QJsonObject& state, const QString& outlet)
{
    return state.value("top").toObject().value("outlets").toObject().value(outlet).toObject().value("image").toObject().value("name").toString();
}

bool resizeAndWaitForPreview(TessarinDriver& app)
{
    if (!app.tap("btnDone").value("ok").toBool())
        return false;
    EXPECT_EQ(app.state().value("hud").toObject().value("text").toString(), "Resizing Video...");
    const bool shown = app.waitForTop("ResizeVideoPreview", 120) && app.waitForIdle();
    EXPECT_TRUE(shown) << QJsonDocument(app.lastReply()).toJson().toStdString();
    return shown;
}

} // namespace

TEST(ResizeVideo, WidthFillsInTheHeightAndThePreviewShowsTheSizeWritten)
{
    VideoLibrary library;
    library.add(Clip::FullHD, "wide.mp4");
    auto app = library.launch();
    EXPECT_EQ(outletText(openResizeScreen(*app), "lblOriginalSize"), "1920 x 1080");

    // Digits fill in the partner one by one; other characters are refused.
    const char* typed[] = {"6", "a", "4", ".", "-", "0"};
    const char* heights[] = {"3", "3", "36", "36", "36", "360"};
    for (int i = 0; i < 6; ++i) {
        app->type("txtFieldEnterWidth", typed[i]);
        EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), heights[i]) << "after " << typed[i];
    }
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterWidth"), "640");
    // The keyboard toolbar's Done only ends editing.
    EXPECT_TRUE(app->tap("doneButtonAction").value("ok").toBool());
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "360");

    ASSERT_TRUE(resizeAndWaitForPreview(*app));
    const QString output = onlyOutput(*app);
    const QJsonObject preview = app->state();
    EXPECT_EQ(outletText(preview, "lblSize"), "640 X 360");
    EXPECT_EQ(outletText(preview, "lblTitle"), QFileInfo(output).fileName());
    EXPECT_EQ(outletText(preview, "lblTime"), "00:01");
    const QJsonObject video = streamOf(probeMovie(output), "video");
    EXPECT_EQ(video.value("width").toInt(), 640);
    EXPECT_EQ(video.value("height").toInt(), 360);
    EXPECT_EQ(rotationOf(video), 0);
    QString errors;
    EXPECT_TRUE(decodesCleanly(output, &errors)) << errors.toStdString();

    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    EXPECT_EQ(app->state().value("stack").toArray(), QJsonArray({"ViewController", "HomeScreen"}));
}

TEST(ResizeVideo, PortraitVideoShowsItsUprightSizeAndItsResultPlaysUpright)
{
    VideoLibrary library;
    const QString source = library.add(Clip::Portrait, "portrait.mp4");
    auto app = library.launch();
    const int sourceRotation = rotationOf(streamOf(probeMovie(source), "video"));
    ASSERT_EQ(std::abs(sourceRotation), 90);

    EXPECT_EQ(outletText(openResizeScreen(*app), "lblOriginalSize"), "180 x 320");
    app->type("txtFieldEnterHeight", "160");
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterWidth"), "90");

    ASSERT_TRUE(resizeAndWaitForPreview(*app));
    EXPECT_EQ(outletText(app->state(), "lblSize"), "90 X 160");

    // Stored sideways like the source, with the same quarter turn, so it is shown 90 x 160.
    const QString output = onlyOutput(*app);
    const QJsonObject video = streamOf(probeMovie(output), "video");
    EXPECT_EQ(video.value("width").toInt(), 160);
    EXPECT_EQ(video.value("height").toInt(), 90);
    EXPECT_EQ(rotationOf(video), sourceRotation);
    QString errors;
    EXPECT_TRUE(decodesCleanly(output, &errors)) << errors.toStdString();

    ASSERT_TRUE(app->tap("btnPlay").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"player", true}}));
    EXPECT_EQ(app->state().value("player").toObject().value("url").toString(), QUrl::fromLocalFile(output).toString(QUrl::FullyEncoded));
}

TEST(ResizeVideo, LockOffKeepsTheFieldsApartAndTheTranscoderJudgesTheTypedSize)
{
    VideoLibrary library;
    library.add(Clip::WithSound, "small.mp4");
    auto app = library.launch();
    const QJsonObject loaded = openResizeScreen(*app);
    EXPECT_EQ(outletText(loaded, "lblOriginalSize"), "320 x 180");
    EXPECT_EQ(imageName(loaded, "ivSwitvhImage"), "on");

    // With the lock on, deleting recomputes from the shorter text; deleting the last digit
    // empties both fields.
    app->type("txtFieldEnterWidth", "64");
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "36");
    app->backspace("txtFieldEnterWidth");
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "3");
    app->backspace("txtFieldEnterWidth");
    QJsonObject state = app->state();
    EXPECT_EQ(outletText(state, "txtFieldEnterWidth"), "");
    EXPECT_EQ(outletText(state, "txtFieldEnterHeight"), "");

    // Lock off: the switch and its message change, and the fields are independent.
    ASSERT_TRUE(app->tap("btnMaintainAspectRatio").value("ok").toBool());
    state = app->state();
    EXPECT_EQ(imageName(state, "ivSwitvhImage"), "off");
    EXPECT_EQ(outletText(state, "lblMsg"), "");
    app->paste("txtFieldEnterWidth", "100");
    EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "");

    // An empty height goes to the transcoder as 0 and comes back as its error.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video size too large..."}}));
    state = app->state();
    EXPECT_EQ(state.value("hud").toObject().value("kind").toString(), "error");
    bool errorLine = false;
    for (const QJsonValue& line : state.value("console").toArray())
        errorLine = errorLine || line.toString().startsWith("Error: ");
    EXPECT_TRUE(errorLine);
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}));
    state = app->state();
    EXPECT_EQ(topClass(state), "ResizeVideoScreen");
    EXPECT_TRUE(QDir(app->sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files).isEmpty());

    // Lock on again: its message is back.
    ASSERT_TRUE(app->tap("btnMaintainAspectRatio").value("ok").toBool());
    state = app->state();
    EXPECT_EQ(imageName(state, "ivSwitvhImage"), "on");
    EXPECT_EQ(outletText(state, "lblMsg"), kAspectMessage);

    // Another try with odd sides: the transcoder writes the even size below, and the preview
    // shows what was written.
    ASSERT_TRUE(app->tap("btnMaintainAspectRatio").value("ok").toBool());
    app->backspace("txtFieldEnterWidth", 3);
    app->type("txtFieldEnterWidth", "91");
    app->type("txtFieldEnterHeight", "51");
    ASSERT_TRUE(resizeAndWaitForPreview(*app));
    EXPECT_EQ(outletText(app->state(), "lblSize"), "90 X 50");
    const QJsonObject video = streamOf(probeMovie(onlyOutput(*app)), "video");
    EXPECT_EQ(video.value("width").toInt(), 90);
    EXPECT_EQ(video.value("height").toInt(), 50);
}

TEST(ResizeVideo, ThePartnerFollowsLongNumbersExactlyAndTooLongANumberIsTooLarge)
{
    VideoLibrary library;
    library.add(Clip::WithSound, "small.mp4");
    auto app = library.launch();
    openResizeScreen(*app);

    // 320 x 180: the height follows every key exactly, past where a float would round.
    app->paste("txtFieldEnterWidth", "320");
    ASSERT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "180");
    for (int zeros = 1; zeros <= 20; ++zeros) {
        app->type("txtFieldEnterWidth", "0");
        EXPECT_EQ(outletText(app->state(), "txtFieldEnterHeight"), "180" + QString(zeros, '0')) << zeros << " zeros";
    }

    // A number too long to hold is refused like any size too large for the encoder.
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"hudText", "Video size too large..."}}));
    EXPECT_EQ(app->state().value("hud").toObject().value("kind").toString(), "error");
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}));
    EXPECT_EQ(topClass(app->state()), "ResizeVideoScreen");
    EXPECT_TRUE(QDir(app->sandbox() + "/Documents").entryList({"Video_*.mp4"}, QDir::Files).isEmpty());
}

TEST(VideoTools, AMovieTheLibraryCannotDeliverSendsBothToolScreensBackToThePicker)
{
    VideoLibrary library;
    const QString clip = library.add(Clip::WithSound, "gone.mp4");
    auto app = library.launch();

    for (const char* button : {"btnVideoResize", "btnVideoCompress"}) {
        ASSERT_TRUE(app->tap(button).value("ok").toBool());
        ASSERT_TRUE(app->waitForIdle());
        QFile::remove(clip); // indexed, but its file is gone by the time it is chosen
        ASSERT_TRUE(app->select("collectionViewSelectVideos", 0).value("ok").toBool());
        ASSERT_TRUE(app->waitForIdle());
        const QJsonObject state = app->state();
        EXPECT_EQ(state.value("stack").toArray(), QJsonArray({"ViewController", "HomeScreen", "SelectVideosToCompress"})) << button;
        EXPECT_TRUE(state.value("alert").isNull());
        ASSERT_TRUE(app->tap("btnBack").value("ok").toBool());
        ASSERT_TRUE(app->waitForTop("HomeScreen"));
    }
    // Both screens were shown and left by popping.
    int pops = 0;
    for (const QJsonValue& event : app->state().value("events").toArray()) {
        const QJsonObject e = event.toObject();
        if (e.value("event").toString() == "pop" && e.value("to").toString() == "SelectVideosToCompress")
            ++pops;
    }
    EXPECT_EQ(pops, 2);
}
