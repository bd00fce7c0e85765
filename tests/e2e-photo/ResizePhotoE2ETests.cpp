// End to end: resizing a 3000 x 2000 photo — the fill-in while typing, the fit, the stretched
// size with the switch off, the field rules and the "Opps" alerts — and the resized preview's
// save, share and home; a save the library refuses is reported as failed.
#include "PhotoLibraryFixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace {

const QString kTooLarge = "This size is too large. Width and height can be at most 20000 pixels each, and 200 megapixels together";
const QString kZeroSide = "Width and height must each be at least 1 pixel";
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

    // Digits of other scripts pass the filter but give no size: the companion shows nothing.
    ASSERT_TRUE(app->type("tfImageheight", "4").value("ok").toBool());
    ASSERT_EQ(width(*app), "6");
    ASSERT_TRUE(app->paste("tfImageWIdth", "\u0663").value("ok").toBool());
    EXPECT_EQ(width(*app), "6\u0663");
    EXPECT_EQ(height(*app), "");
    expectOpps(*app, "Enter Height For Image");
    clearFields(*app);

    // The companion follows every key exactly, however long the number grows (a float reading
    // would show 1999999922800514560 and then stop following).
    ASSERT_TRUE(app->paste("tfImageWIdth", "3000").value("ok").toBool());
    ASSERT_EQ(height(*app), "2000");
    for (int zeros = 1; zeros <= 22; ++zeros) {
        ASSERT_TRUE(app->type("tfImageWIdth", "0").value("ok").toBool());
        EXPECT_EQ(height(*app), "2000" + QString(zeros, '0')) << zeros << " zeros";
    }
    app->backspace("tfImageWIdth", 20);
    EXPECT_EQ(width(*app), "300000");
    EXPECT_EQ(height(*app), "200000");
    EXPECT_EQ(app->state().value("top").toObject().value("class").toString(), "ResizeImageScreen");
    clearFields(*app);

    // A zero side cannot be drawn.
    ASSERT_TRUE(app->type("tfImageWIdth", "0").value("ok").toBool());
    EXPECT_EQ(height(*app), "0");
    expectOpps(*app, kZeroSide);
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
    expectOpps(*app, kTooLarge);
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

// The photo's switch set to `on` and both fields emptied.
void resetFields(TessarinDriver& app, bool on)
{
    if ((switchImage(app) == "on") != on)
        ASSERT_TRUE(app.tap("btnAspectRatio").value("ok").toBool());
    clearFields(app);
}

TEST(ResizePhoto, HugeAndBoundaryNumbersGiveTheRightAlert)
{
    struct Case {
        const char* name;
        bool onWhileTyping;      // the switch while the numbers are typed (on: the companion follows)
        bool onAtResize;         // the switch when Resize is pressed
        QString width, height;   // pasted in this order; an empty height is not touched
        QString message;         // the alert, or empty when Resize goes through
        QSize made;              // the preview's size when it goes through
    };
    const QString twentyDigits = "99999999999999999999";
    const Case cases[] = {
        {"side over the limit", false, false, "20001", "1", kTooLarge, {}},
        {"pixel count over the limit, sides within", false, false, "20000", "13333", kTooLarge, {}},
        {"one pixel row over the pixel count", false, false, "20000", "10001", kTooLarge, {}},
        {"number too long to hold", false, false, twentyDigits, "5", kTooLarge, {}},
        {"both too long to hold", false, false, twentyDigits + twentyDigits, twentyDigits, kTooLarge, {}},
        {"too long with the companion filled in", true, true, "3" + QString(30, '0'), "", kTooLarge, {}},
        {"too long, fitted inside the other side", false, true, twentyDigits, "400", {}, QSize(600, 400)},
        {"zero side", false, false, "0", "5", kZeroSide, {}},
        {"other-script digits read as zero", false, false, "\u0663", "5", kZeroSide, {}},
        {"longest side allowed", false, false, "20000", "1", {}, QSize(20000, 1)},
        // 3000 x 2000 inside 1000 x 1000: 1000 x 666.67, drawn at 1000 x 667
        {"fractional fit in whole pixels", false, true, "1000", "1000", {}, QSize(1000, 667)},
    };

    const PhotoLibrary library(onePhoto());
    const auto app = startApp(library);
    openResize(*app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetFields(*app, c.onWhileTyping);
        ASSERT_TRUE(app->paste("tfImageWIdth", c.width).value("ok").toBool());
        if (!c.height.isEmpty())
            ASSERT_TRUE(app->paste("tfImageheight", c.height).value("ok").toBool());
        if (c.onAtResize != c.onWhileTyping)
            ASSERT_TRUE(app->tap("btnAspectRatio").value("ok").toBool());
        if (!c.message.isEmpty()) {
            expectOpps(*app, c.message);
            continue;
        }
        ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
        ASSERT_TRUE(app->waitForTop("ResizeImagePreviewScreen"));
        EXPECT_EQ(previewImageSize(*app), c.made);
        ASSERT_TRUE(app->tap("btnHome").value("ok").toBool());
        ASSERT_TRUE(app->waitForTop("HomeScreen"));
        openResize(*app);
    }
}

// A photo file written into the library folder before the app starts.
void addPhotoFile(const PhotoLibrary& library, const QString& name, const QImage& image, const char* format)
{
    const QString path = library.path() + "/" + name;
    ASSERT_TRUE(image.save(path, format, 95)) << path.toStdString();
}

// The photo of the first cell of the single-photo picker fitted into `width` × `height` (the
// switch on) and saved; returns the saved file's path.
QString resizeAndSave(TessarinDriver& app, const QString& width, const QString& height)
{
    openResize(app);
    // Both numbers typed with the switch off, then on: the photo is fitted inside them.
    EXPECT_TRUE(app.tap("btnAspectRatio").value("ok").toBool());
    app.type("tfImageWIdth", width);
    app.type("tfImageheight", height);
    EXPECT_TRUE(app.tap("btnAspectRatio").value("ok").toBool());
    EXPECT_TRUE(app.tap("btnResize").value("ok").toBool());
    EXPECT_TRUE(app.waitForTop("ResizeImagePreviewScreen"));
    EXPECT_TRUE(app.tap("btnSave").value("ok").toBool());
    EXPECT_TRUE(app.waitFor({{"alert", true}}));
    EXPECT_EQ(app.state().value("alert").toObject().value("title").toString(), "Success");
    const QJsonArray saved = savedPhotos(app);
    return saved.isEmpty() ? QString() : saved.last().toObject().value("path").toString();
}

TEST(ResizePhoto, ATransparentPhotoIsSavedWithItsTransparency)
{
    // Dark marks on a transparent ground: over black, as a JPEG would put them, they vanish.
    QImage logo(400, 200, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            logo.setPixel(x, y, qRgba(20, 20, 30, 255));
    const PhotoLibrary library({});
    addPhotoFile(library, "logo.png", logo, "PNG");
    const auto app = startApp(library);

    const QString saved = resizeAndSave(*app, "200", "100");
    ASSERT_TRUE(saved.endsWith(".png")) << saved.toStdString();
    QImage image(saved);
    ASSERT_EQ(image.size(), QSize(200, 100));
    ASSERT_TRUE(image.hasAlphaChannel());
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Away from the edge between them: the top stays clear, the marks stay dark and opaque.
    for (int x : {10, 100, 190}) {
        EXPECT_EQ(qAlpha(image.pixel(x, 10)), 0) << x;
        EXPECT_EQ(qAlpha(image.pixel(x, 80)), 255) << x;
        EXPECT_LT(qGray(image.pixel(x, 80)), 40) << x;
    }
}

TEST(ResizePhoto, AFractionalFitSavesAPhotoWithoutADarkEdgeRow)
{
    QImage light(300, 200, QImage::Format_RGB32);
    light.fill(QColor(235, 235, 235));
    const PhotoLibrary library({});
    addPhotoFile(library, "light.jpg", light, "JPEG");
    const auto app = startApp(library);

    // 300 x 200 inside 100 x 100: 100 x 66.67 points, made 100 x 67 pixels.
    const QString saved = resizeAndSave(*app, "100", "100");
    ASSERT_TRUE(saved.endsWith(".jpg")) << saved.toStdString();
    const QImage image = QImage(saved).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(100, 67));
    for (int y : {0, image.height() - 1})
        for (int x : {0, 50, 99})
            EXPECT_GT(qGray(image.pixel(x, y)), 215) << "row " << y << ", column " << x;
    for (int x : {0, image.width() - 1})
        EXPECT_GT(qGray(image.pixel(x, 33)), 215) << "column " << x;
}

} // namespace
