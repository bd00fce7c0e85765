// End to end: resizing a 3000 x 2000 photo — the fill-in while typing, the fit, the stretched
// size with the switch off, the field rules and the "Opps" alerts — and the resized preview's
// save, share and home; a save the library refuses is reported as failed.
#include "PhotoLibraryFixture.h"

#include <gtest/gtest.h>

namespace {

const QString kAspectMessage = "You can specify only one dimentions (Width or Height). The second one will calculated to preserve image aspect ratio.";

std::vector<TestPhoto> onePhoto()
{
    return {{"wide", QSize(3000, 2000), {}}};
}

void openResize(TessarinDriver& app)
{
    ASSERT_TRUE(app.tap("btnPhotoResize").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SelectImageToResize"));
    ASSERT_TRUE(app.waitForIdle());
    ASSERT_TRUE(app.select("collectionViewSelectImageToResize", 0).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("ResizeImageScreen"));
    ASSERT_TRUE(app.waitForIdle());
}

QString width(TessarinDriver& app) { return outletText(app, "tfImageWIdth"); }
QString height(TessarinDriver& app) { return outletText(app, "tfImageheight"); }

QString switchImage(TessarinDriver& app)
{
    return app.top().value("outlets").toObject().value("ivMaintainAspectRatio").toObject().value("image").toObject().value("name").toString();
}

// Resize shows the "Opps" alert with `message`; OK closes it and the screen stays.
void expectOpps(TessarinDriver& app, const QString& message)
{
    ASSERT_TRUE(app.tap("btnResize").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}));
    const QJsonObject alert = app.state().value("alert").toObject();
    EXPECT_EQ(alert.value("title").toString(), "Opps");
    EXPECT_EQ(alert.value("message").toString(), message);
    EXPECT_EQ(alert.value("buttons").toArray(), QJsonArray({"OK"}));
    ASSERT_TRUE(app.alert("OK").value("ok").toBool());
    EXPECT_TRUE(app.state().value("alert").isNull());
    EXPECT_EQ(app.top().value("class").toString(), "ResizeImageScreen");
}

void clearFields(TessarinDriver& app)
{
    app.backspace("tfImageWIdth", int(width(app).size()));
    app.backspace("tfImageheight", int(height(app).size()));
    ASSERT_EQ(width(app), "");
    ASSERT_EQ(height(app), "");
}

QSize previewImageSize(TessarinDriver& app)
{
    const QJsonObject image = app.top().value("outlets").toObject().value("ivImage").toObject().value("image").toObject();
    return QSize(image.value("width").toInt(), image.value("height").toInt());
}

TEST(ResizePhoto, TypedWidthFillsInHeightAndResizeFitsSaveShareHome)
{
    const PhotoLibrary library(onePhoto());
    const auto app = startApp(library);
    openResize(*app);

    EXPECT_EQ(outletText(*app, "lblImageOriginalSize"), "3000 X 2000");
    EXPECT_EQ(switchImage(*app), "on");
    EXPECT_EQ(outletText(*app, "lblMsg"), kAspectMessage);
    EXPECT_EQ(app->top().value("rightButton").toObject().value("tint").toString(), "#0000ff");
    EXPECT_EQ(width(*app), "");
    EXPECT_EQ(height(*app), "");

    // Both fields are required.
    expectOpps(*app, "Enter Width For Image");

    // One key at a time: the height follows.
    const QStringList heights {"0", "6", "66", "666"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(app->type("tfImageWIdth", QString("1000").at(i)).value("ok").toBool());
        EXPECT_EQ(width(*app), QString("1000").left(i + 1));
        EXPECT_EQ(height(*app), heights[i]) << "after key " << i;
    }

    // 1000 x 666 on 3000 x 2000: the height bounds the fit.
    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("ResizeImagePreviewScreen"));
    EXPECT_EQ(outletText(*app, "lblImageSize"), "999 X 666");
    EXPECT_EQ(previewImageSize(*app), QSize(999, 666));

    // Save: "Success" once the library has the photo.
    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"alert", true}}));
    QJsonObject alert = app->state().value("alert").toObject();
    EXPECT_EQ(alert.value("title").toString(), "Success");
    EXPECT_EQ(alert.value("message").toString(), "Images successfully saved to photo library");
    EXPECT_EQ(alert.value("buttons").toArray(), QJsonArray({"OK"}));
    QJsonArray saved = savedPhotos(*app);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].toObject().value("pixelWidth").toInt(), 999);
    EXPECT_EQ(saved[0].toObject().value("pixelHeight").toInt(), 666);
    ASSERT_TRUE(app->alert("OK").value("ok").toBool());

    // Share: exactly one image, the resized one.
    ASSERT_TRUE(app->tap("btnShare").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"share", true}}));
    const QJsonArray items = app->state().value("share").toObject().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject(), QJsonObject({{"kind", "image"}, {"width", 999}, {"height", 666}}));
    ASSERT_TRUE(app->share("cancel").value("ok").toBool());

    ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    EXPECT_EQ(app->state().value("stack").toArray(), QJsonArray({"ViewController", "HomeScreen"}));
}

TEST(ResizePhoto, FieldRulesSwitchAndLimits)
{
    const PhotoLibrary library(onePhoto());
    const auto app = startApp(library);
    openResize(*app);

    // Only digits get in; every refused edit leaves both fields as they were.
    ASSERT_TRUE(app->type("tfImageWIdth", "12").value("ok").toBool());
    ASSERT_EQ(height(*app), "8");
    for (const QString& refused : {"a", "Z", "-", "+", ".", ",", " ", "e", "\u00BD"}) {
        app->type("tfImageWIdth", refused);
        app->paste("tfImageheight", refused);
        EXPECT_EQ(width(*app), "12") << refused.toStdString();
        EXPECT_EQ(height(*app), "8") << refused.toStdString();
    }
    app->paste("tfImageWIdth", "3x");
    EXPECT_EQ(width(*app), "12");

    // Deleting digits recomputes the companion; deleting the last one empties both fields.
    ASSERT_TRUE(app->backspace("tfImageWIdth").value("ok").toBool());
    EXPECT_EQ(width(*app), "1");
    EXPECT_EQ(height(*app), "0");
    ASSERT_TRUE(app->backspace("tfImageWIdth").value("ok").toBool());
    EXPECT_EQ(width(*app), "");
    EXPECT_EQ(height(*app), "");
    ASSERT_TRUE(app->type("tfImageheight", "500").value("ok").toBool());
    EXPECT_EQ(width(*app), "750");
    app->backspace("tfImageheight", 3);
    EXPECT_EQ(width(*app), "");
    EXPECT_EQ(height(*app), "");

    // Digits of other scripts pass the filter but leave the companion as it was; they read as 0.
    ASSERT_TRUE(app->type("tfImageheight", "4").value("ok").toBool());
    ASSERT_EQ(width(*app), "6");
    ASSERT_TRUE(app->paste("tfImageWIdth", "\u0663").value("ok").toBool());
    EXPECT_EQ(width(*app), "6\u0663");
    EXPECT_EQ(height(*app), "4");
    expectOpps(*app, "Width and height must each be at least 1 pixel");
    clearFields(*app);

    // A value whose companion does not fit a 64-bit integer leaves the companion alone.
    ASSERT_TRUE(app->paste("tfImageWIdth", "3000").value("ok").toBool());
    ASSERT_EQ(height(*app), "2000");
    ASSERT_TRUE(app->paste("tfImageWIdth", "000000000000000000000").value("ok").toBool());
    EXPECT_EQ(height(*app), "2000");
    EXPECT_EQ(app->state().value("top").toObject().value("class").toString(), "ResizeImageScreen");
    clearFields(*app);

    // A zero side cannot be drawn.
    ASSERT_TRUE(app->type("tfImageWIdth", "0").value("ok").toBool());
    EXPECT_EQ(height(*app), "0");
    expectOpps(*app, "Width and height must each be at least 1 pixel");
    clearFields(*app);

    // Flipping the switch twice brings back "on" and the whole message.
    ASSERT_TRUE(app->tap("btnAspectRatio").value("ok").toBool());
    EXPECT_EQ(switchImage(*app), "off");
    EXPECT_EQ(outletText(*app, "lblMsg"), "");
    ASSERT_TRUE(app->tap("btnAspectRatio").value("ok").toBool());
    EXPECT_EQ(switchImage(*app), "on");
    EXPECT_EQ(outletText(*app, "lblMsg"), kAspectMessage);

    // Switch off: no fill-in; both fields are still required.
    ASSERT_TRUE(app->tap("btnAspectRatio").value("ok").toBool());
    ASSERT_TRUE(app->type("tfImageWIdth", "500").value("ok").toBool());
    EXPECT_EQ(height(*app), "");
    expectOpps(*app, "Enter Height For Image");

    // Beyond 20000 pixels a side.
    ASSERT_TRUE(app->type("tfImageheight", "20001").value("ok").toBool());
    EXPECT_EQ(width(*app), "500");
    expectOpps(*app, "Width and height can be at most 20000 pixels");
    app->backspace("tfImageheight", 5);

    // 500 x 500 stretches the photo.
    ASSERT_TRUE(app->type("tfImageheight", "500").value("ok").toBool());
    EXPECT_EQ(width(*app), "500");
    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("ResizeImagePreviewScreen"));
    EXPECT_EQ(outletText(*app, "lblImageSize"), "500 X 500");
    EXPECT_EQ(previewImageSize(*app), QSize(500, 500));
}

TEST(ResizePhoto, ASaveTheLibraryRefusesIsReportedAsFailed)
{
    const PhotoLibrary library(onePhoto());
    library.blockSaving();
    const auto app = startApp(library);
    openResize(*app);
    ASSERT_TRUE(app->type("tfImageWIdth", "300").value("ok").toBool());
    ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("ResizeImagePreviewScreen"));
    EXPECT_EQ(outletText(*app, "lblImageSize"), "300 X 200");

    ASSERT_TRUE(app->tap("btnSave").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"alert", true}}));
    const QJsonObject alert = app->state().value("alert").toObject();
    EXPECT_EQ(alert.value("title").toString(), "Failed");
    EXPECT_EQ(alert.value("message").toString(), "The image could not be saved to photo library");
    EXPECT_TRUE(savedPhotos(*app).isEmpty());
    ASSERT_TRUE(app->alert("OK").value("ok").toBool());
}

} // namespace
