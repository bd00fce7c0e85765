// What a person reads: every screen the app reaches, with the longest texts it can show (long
// file names, the transcoder's message, the permission texts, the resize limits), has every
// label and button text inside its frame, measured with the text's own font metrics, and cut
// with "…" only where it had no room.
#include "LayoutChecks.h"
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

namespace {

// Has no suffix, because writePhoto adds ".jpg". The video name below carries its own, as it is
// handed to the library whole.
const QString kLongPhoto = "A photo with a very long file name taken on the last evening of the summer holiday by the sea 2026-08-31 20.14.55";
const QString kLongVideo = "A video with a very long file name of the fireworks over the harbour on the last evening of the holiday.mp4";

// A drawn photo with a long name; two copies make a duplicate pair.
void writePhoto(const QString& folder, const QString& name, QColor colour)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(120, 80, 300, 260);
    painter.end();
    // The painter has to end before the picture is saved. A failed save ends this helper only, not
    // the test that called it.
    ASSERT_TRUE(image.save(folder + "/" + name + ".jpg", "JPEG", 92));
}

// Waits until `top` is on top and everything (animations included) has settled, then checks.
void arriveAndCheck(TessarinDriver& app, const QString& top, double seconds = 60)
{
    ASSERT_TRUE(app.waitForTop(top, seconds)) << top.toStdString() << QJsonDocument(app.lastReply()).toJson().toStdString();
    // A screen can be on top while work still runs under a HUD, as in the duplicate finders. The
    // order is therefore screen, HUD, then idle, and only then are the texts measured.
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, seconds));
    ASSERT_TRUE(app.waitForIdle());
    expectTextsFit(app, top);
}

// Leaves the alert open, so the caller has to answer it before going on.
void checkAlert(TessarinDriver& app, const QString& where)
{
    ASSERT_TRUE(app.waitFor({{"alert", true}}));
    ASSERT_TRUE(app.waitForIdle());
    expectTextsFit(app, where);
}

// The preview screens lead home with `btnHome`, the others used here with `btnBack`. Works only
// where that button goes straight to the home screen.
void goHome(TessarinDriver& app, const QString& button)
{
    ASSERT_TRUE(app.tap(button).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("HomeScreen")) << QJsonDocument(app.lastReply()).toJson().toStdString();
}

} // namespace

// One long walk through a single running app. Each part starts and ends on the home screen, so a
// new part has to return there as well.
TEST(TextsFit, EveryScreenWithTheLongestTexts)
{
    VideoLibrary library;
    writePhoto(library.path(), kLongPhoto, QColor(30, 90, 160));
    // Same colour and drawing as the first photo, which gives the photo finder at the end a pair
    // to list.
    writePhoto(library.path(), kLongPhoto + " (copy)", QColor(30, 90, 160));
    // The order of adding matters: the picks below expect the last video added at index 0 and this
    // silent one at index 2.
    library.add(Clip::Silent, "Silent " + kLongVideo);
    library.add(Clip::WithSound, "Copy of " + kLongVideo);
    library.add(Clip::WithSound, kLongVideo);
    auto app = library.launch();
    arriveAndCheck(*app, "HomeScreen");

    ASSERT_TRUE(app->tap("btnSetting").value("ok").toBool());
    arriveAndCheck(*app, "SettingScreen");
    ASSERT_TRUE(app->tap("btnShareApp").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"share", true}}));
    ASSERT_TRUE(app->waitForIdle());
    expectTextsFit(*app, "share sheet");
    // The sheet has to be closed before the settings screen's back button is used.
    ASSERT_TRUE(app->share("cancel").value("ok").toBool());
    goHome(*app, "btnBack");

    // Photo compression, through to the saved alert.
    ASSERT_TRUE(app->tap("btnPhotoCompress").value("ok").toBool());
    arriveAndCheck(*app, "SelectImagesToCompress");
    ASSERT_TRUE(app->select("collectionViewSelectImages", 0).value("ok").toBool());
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    arriveAndCheck(*app, "CompressImageScreen");
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    // Two minutes instead of one, because the compression itself runs before the preview appears.
    arriveAndCheck(*app, "CompressImagesPreview", 120);
    goHome(*app, "btnHome");

    // Photo resizing: the limit message, the preview and its saved alert.
    ASSERT_TRUE(app->tap("btnPhotoResize").value("ok").toBool());
    arriveAndCheck(*app, "SelectImageToResize");
    ASSERT_TRUE(app->select("collectionViewSelectImageToResize", 0).value("ok").toBool());
    arriveAndCheck(*app, "ResizeImageScreen");
    // A number far too long for the field tests two texts at once: the field's own and the limit
    // alert that follows.
    ASSERT_TRUE(app->paste("tfImageWIdth", "300000000000000000000000").value("ok").toBool());
    expectTextsFit(*app, "ResizeImageScreen with a long number");
    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    checkAlert(*app, "the resize limit alert");
    ASSERT_TRUE(app->alert("OK").value("ok").toBool());
    // More presses than there are digits, so the field is empty and 320 does not join the old
    // number.
    app->backspace("tfImageWIdth", 30);
    ASSERT_TRUE(app->type("tfImageWIdth", "320").value("ok").toBool());
    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    arriveAndCheck(*app, "ResizeImagePreviewScreen");
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    checkAlert(*app, "the saved alert");
    ASSERT_TRUE(app->alert("OK").value("ok").toBool());
    goHome(*app, "btnHome");

    // Video compression of the long-named video, then the silent one's message.
    ASSERT_TRUE(app->tap("btnVideoCompress").value("ok").toBool());
    arriveAndCheck(*app, "SelectVideosToCompress");
    ASSERT_TRUE(app->select("collectionViewSelectVideos", 0).value("ok").toBool());
    arriveAndCheck(*app, "CompressVideoScreen");
    // Confirms that index 0 really is the long-named video, so the screen was checked with the
    // longest title.
    EXPECT_EQ(outletText(app->state(), "lblTitle"), kLongVideo);
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    arriveAndCheck(*app, "CompressVideoPreview", 120);
    goHome(*app, "btnHome");
    ASSERT_TRUE(app->tap("btnVideoCompress").value("ok").toBool());
    // The picker's texts were checked on the first visit, so here it is enough to wait.
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->select("collectionViewSelectVideos", 2).value("ok").toBool());
    arriveAndCheck(*app, "CompressVideoScreen");
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    // The message is shown in the HUD, so arriveAndCheck cannot be used: it waits for the HUD to
    // go. The texts are measured while the message is up, and the test moves on once it has closed
    // by itself.
    ASSERT_TRUE(app->waitFor({{"hudText", "Video has no sound.Please select another video"}}, 120));
    expectTextsFit(*app, "the no-sound message");
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 30));
    ASSERT_TRUE(app->tap("btnBack").value("ok").toBool());
    // From the compress screen, back leads to the picker first, so getting home takes a second
    // step.
    ASSERT_TRUE(app->waitForTop("SelectVideosToCompress"));
    goHome(*app, "btnBack");

    // Video resizing.
    ASSERT_TRUE(app->tap("btnVideoResize").value("ok").toBool());
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_TRUE(app->select("collectionViewSelectVideos", 0).value("ok").toBool());
    arriveAndCheck(*app, "ResizeVideoScreen");
    // A width has to be entered here before Done starts the resizing.
    ASSERT_TRUE(app->type("txtFieldEnterWidth", "160").value("ok").toBool());
    ASSERT_TRUE(app->tap("btnDone").value("ok").toBool());
    arriveAndCheck(*app, "ResizeVideoPreview", 120);
    goHome(*app, "btnHome");

    // The duplicate finders list the long names.
    ASSERT_TRUE(app->tap("btnDuplicateImages").value("ok").toBool());
    // The long limit covers the scan, and the list is measured once its HUD has gone.
    arriveAndCheck(*app, "FindDuplicateImageScreen", 120);
    goHome(*app, "btnBack");
    ASSERT_TRUE(app->tap("btnDuplicateVideos").value("ok").toBool());
    arriveAndCheck(*app, "FindDuplicateVideoScreen", 120);
    goHome(*app, "btnBack");
}

// Walks the refusal path: the first photo tool asks for access, "Don't Allow" brings a second
// alert, and its "Setting" button opens the settings page.
TEST(TextsFit, PermissionPromptDeniedAlertAndSettingsPage)
{
    VideoLibrary library;
    writePhoto(library.path(), kLongPhoto, QColor(160, 60, 30));
    // Started directly instead of through launch(), because the access state has to be
    // "not-determined" for the prompt to appear.
    TessarinDriver app({"--photos-access", "not-determined", "--library", library.path()});
    arriveAndCheck(app, "HomeScreen");

    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    checkAlert(app, "the access prompt");
    EXPECT_EQ(app.state().value("alert").toObject().value("title").toString(), "\u201CTessarin\u201D Would Like to Access Your Photos");
    ASSERT_TRUE(app.alert("Don't Allow").value("ok").toBool());
    // Waits for the app to settle after the answer, so the alert measured is the second one.
    checkAlert(app, "the permission-denied alert");
    ASSERT_TRUE(app.alert("Setting").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    // This page is measured after a plain wait for idle, without checking which screen is on top.
    expectTextsFit(app, "the settings page");
}
