// The app on a desktop: files from the command line and dropped on the window open the tool
// that fits without joining the library; the keyboard alone walks a whole task; every screen
// keeps its texts in their frames and its grid fills the width at window sizes from the
// smallest to 4K.
#include "LayoutChecks.h"
#include "VideoLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Draws a white ellipse inset by a fifth of each side, 128 and 96 pixels for 640x480, on a plain
// ground. The file format follows the suffix in `name`, as no format is passed to save. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value.
QString writePhoto(const QString& folder, const QString& name, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(image.rect().adjusted(size.width() / 5, size.height() / 5, -size.width() / 5, -size.height() / 5));
    painter.end();
    const QString path = folder + "/" + name;
    EXPECT_TRUE(image.save(path, nullptr, 92)) << path.toStdString();
    return path;
}

// Without an alert this is an empty object, so its title reads as an empty string and its button
// list as empty.
QJsonObject alertOf(TessarinDriver& app)
{
    return app.state().value("alert").toObject();
}

// Keeps the order in which the app reports the buttons, and the comparisons in the tests depend on
// that order.
QStringList alertButtons(TessarinDriver& app)
{
    QStringList buttons;
    for (const QJsonValue& button : alertOf(app).value("buttons").toArray())
        buttons << button.toString();
    return buttons;
}

// Looks the outlet up on the top screen only. A name that is not there gives an empty object,
// which reads as a grid with count 0, so wait for the right screen first.
QJsonObject grid(TessarinDriver& app, const QString& name)
{
    return app.top().value("outlets").toObject().value(name).toObject();
}

// Lists the mark image of each cell in cell order: "select" for a marked one, "unselect" for the
// others. A cell without a mark image still adds an empty string, so positions stay true.
QStringList marks(const QJsonObject& grid)
{
    QStringList names;
    for (const QJsonValue& cell : grid.value("cells").toArray())
        names << cell.toObject().value("ivSelect").toObject().value("image").toObject().value("name").toString();
    return names;
}

// Compares the path strings exactly, so pass the path in the form in which the file was handed to
// the app.
bool libraryHolds(TessarinDriver& app, const QString& path)
{
    for (const QJsonValue& asset : app.library())
        if (asset.toObject().value("path").toString() == path)
            return true;
    return false;
}

// Waits for the app to settle, so a state read right after sees what the key did. The reply
// returned is the one to the key itself, not to the wait.
QJsonObject key(TessarinDriver& app, const QString& name)
{
    const QJsonObject reply = app.send({{"cmd", "key"}, {"key", name}});
    app.waitForIdle();
    return reply;
}

} // namespace

TEST(DesktopFiles, APhotoOnTheCommandLineOpensResizePhotoOutsideTheLibrary)
{
    VideoLibrary library;
    // A folder of its own, apart from the library's, or the check that the photo did not join the
    // library would mean nothing.
    QTemporaryDir outside;
    const QString photo = writePhoto(outside.path(), "Beach.png", QSize(640, 480), QColor(20, 120, 200));
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path(), photo});
    // A minute is allowed because the app is still starting when the wait begins.
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 60)) << QJsonDocument(app.lastReply()).toJson().toStdString();
    EXPECT_EQ(alertOf(app).value("title").toString(), "Open Beach.png");
    // A single photo fits both photo tools. With two photos, as in the drop test below, "Resize
    // Photo" is not offered.
    EXPECT_EQ(alertButtons(app), QStringList({"Compress Photos", "Resize Photo", "Cancel"}));
    ASSERT_TRUE(app.alert("Resize Photo").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("ResizeImageScreen", 60)) << QJsonDocument(app.lastReply()).toJson().toStdString();
    const QJsonObject image = app.top().value("outlets").toObject().value("ivImage").toObject().value("image").toObject();
    // The size of the picture on the screen shows that the photo itself was opened, not just the
    // tool.
    EXPECT_EQ(image.value("width").toInt(), 640);
    EXPECT_EQ(image.value("height").toInt(), 480);
    EXPECT_FALSE(libraryHolds(app, photo));
    // Back leads home: the tool sits right above the home screen.
    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    EXPECT_TRUE(app.waitForTop("HomeScreen")) << QJsonDocument(app.lastReply()).toJson().toStdString();
}

TEST(DesktopFiles, AVideoOnTheCommandLineOpensCompressVideo)
{
    VideoLibrary library;
    // Used here as a plain folder that can make clips. The app gets `library` as its library, not
    // this one.
    VideoLibrary outside;
    const QString video = outside.add(Clip::WithSound, "Harbour.mp4");
    // missing.jpg is never created. It must not keep the video from opening, and it has to be
    // reported twice: counted in the alert's message and named on stderr.
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path(), video, outside.path() + "/missing.jpg"});
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 60));
    EXPECT_EQ(alertButtons(app), QStringList({"Compress Video", "Resize Video", "Cancel"}));
    EXPECT_TRUE(alertOf(app).value("message").toString().contains("1 file Tessarin cannot read"));
    ASSERT_TRUE(app.alert("Compress Video").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressVideoScreen", 60));
    ASSERT_TRUE(app.waitForIdle());
    // The title is the file's own name, read after the app has settled.
    EXPECT_EQ(outletText(app.state(), "lblTitle"), "Harbour.mp4");
    EXPECT_FALSE(libraryHolds(app, video));
    EXPECT_TRUE(app.stderrOutput().contains("missing.jpg cannot be opened"));
}

TEST(DesktopFiles, DroppedPhotosOpenCompressPhotosByKeyboard)
{
    VideoLibrary library;
    QTemporaryDir outside;
    const QString a = writePhoto(outside.path(), "a.jpg", QSize(400, 300), Qt::red);
    const QString b = writePhoto(outside.path(), "b.jpg", QSize(300, 400), Qt::darkGreen);
    auto app = library.launch();
    // Both paths go in one drop, so the app asks once for the two of them.
    ASSERT_TRUE(app->send({{"cmd", "drop"}, {"paths", QJsonArray({a, b})}}).value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"alert", true}}, 60));
    EXPECT_EQ(alertOf(*app).value("title").toString(), "Open 2 photos");
    EXPECT_EQ(alertButtons(*app), QStringList({"Compress Photos", "Cancel"}));
    // While the alert is up, another drop is refused.
    EXPECT_FALSE(app->send({{"cmd", "drop"}, {"paths", QJsonArray({a})}}).value("ok").toBool());
    // Return answers with "Compress Photos", as the screen that follows shows.
    ASSERT_TRUE(key(*app, "Return").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("CompressImageScreen", 60));
    // Both dropped photos have arrived in the tool, though neither was added to the library.
    EXPECT_EQ(grid(*app, "collectionViewCompressImage").value("count").toInt(), 2);
    EXPECT_FALSE(libraryHolds(*app, a));
    // Escape goes back home.
    ASSERT_TRUE(key(*app, "Escape").value("ok").toBool());
    EXPECT_TRUE(app->waitForTop("HomeScreen")) << QJsonDocument(app->lastReply()).toJson().toStdString();
}

TEST(DesktopKeys, PickerByKeyboardAloneThenEscapeClosesAlertAndGoesBack)
{
    VideoLibrary library;
    // Written before the launch, so the picker has four items to show. The expected mark lists
    // below have one entry for each.
    for (int i = 0; i < 4; ++i)
        writePhoto(library.path(), QString("p%1.jpg").arg(i), QSize(320, 240), QColor::fromHsv(i * 70, 200, 200));
    auto app = library.launch();
    ASSERT_TRUE(app->tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("SelectImagesToCompress"));
    ASSERT_TRUE(app->waitForIdle());
    const QString name = "collectionViewSelectImages";
    // Return with nothing marked: Done is disabled, nothing happens.
    key(*app, "Return");
    // Still on the picker, so the key did not act as Done.
    EXPECT_EQ(topClass(app->state()), "SelectImagesToCompress");
    key(*app, "Down");  // the focus goes into the grid, on the first item
    key(*app, "Right"); // the second
    key(*app, "Space");
    // Down put the focus on the first item and Right moved it to the second, so Space marks index
    // 1 alone.
    EXPECT_EQ(marks(grid(*app, name)), QStringList({"unselect", "select", "unselect", "unselect"}));
    key(*app, "Ctrl+A");
    EXPECT_EQ(marks(grid(*app, name)), QStringList({"select", "select", "select", "select"}));
    key(*app, "Space"); // unmarks the focused one again
    // Ctrl+A marked everything without moving the focus, so Space still acts on the second item.
    EXPECT_EQ(marks(grid(*app, name)), QStringList({"select", "unselect", "select", "select"}));
    key(*app, "Enter"); // keypad Enter: Done
    ASSERT_TRUE(app->waitForTop("CompressImageScreen", 60));
    // Three of the four were still marked when Done was pressed.
    EXPECT_EQ(grid(*app, "collectionViewCompressImage").value("count").toInt(), 3);
    // Escape leaves one screen at a time: from the tool to the picker, then from the picker to the
    // home screen.
    key(*app, "Escape");
    ASSERT_TRUE(app->waitForTop("SelectImagesToCompress"));
    key(*app, "Escape");
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
}

TEST(DesktopKeys, DeleteAsksForTheMarkedCopiesAndEscapeAnswersNo)
{
    VideoLibrary library;
    // The two files have the same size, colour and drawing, so the finder must show them as one
    // pair.
    writePhoto(library.path(), "same.jpg", QSize(640, 480), QColor(200, 40, 40));
    writePhoto(library.path(), "same copy.jpg", QSize(640, 480), QColor(200, 40, 40));
    auto app = library.launch();
    ASSERT_TRUE(app->tap("btnDuplicateImages").value("ok").toBool());
    ASSERT_TRUE(app->waitForTop("FindDuplicateImageScreen", 120));
    // The finder's screen can be on top while the scan still runs, and the grid is read only once
    // the HUD is gone.
    ASSERT_TRUE(app->waitFor({{"hud", "hidden"}}, 120));
    ASSERT_TRUE(app->waitForIdle());
    ASSERT_EQ(grid(*app, "collectionviewDuplicateImages").value("count").toInt(), 2) << QJsonDocument(app->top()).toJson().toStdString();
    key(*app, "Ctrl+A"); // without focus in the grid: nothing
    key(*app, "Down");
    key(*app, "Ctrl+A"); // marks the copies: one of the pair
    // One of the two stays unmarked, so deleting the marked ones would leave a photo of the pair.
    EXPECT_EQ(marks(grid(*app, "collectionviewDuplicateImages")).count("select"), 1);
    key(*app, "Delete");
    ASSERT_TRUE(app->waitFor({{"alert", true}}));
    key(*app, "Escape");
    EXPECT_TRUE(app->state().value("alert").isNull());
    // Escape closed the question as a "no", so no asset may carry the trashed flag.
    for (const QJsonValue& asset : app->library())
        EXPECT_FALSE(asset.toObject().value("trashed").toBool());
}

// One running app is resized again and again, so each round has to end on the home screen for the
// next one to find its buttons. At each size it visits both pickers, the resize screen and an
// alert.
TEST(DesktopLayout, EveryWindowSizeKeepsTextsInTheirFramesAndFillsTheGridWidth)
{
    VideoLibrary library;
    for (int i = 0; i < 30; ++i)
        writePhoto(library.path(), QString("Photo %1.jpg").arg(i), QSize(160, 120), QColor::fromHsv((i * 37) % 360, 180, 200));
    library.add(Clip::WithSound, "Clip.mp4");
    auto app = library.launch();
    struct Size {
        int width, height;
    };
    for (const Size size : {Size {320, 480}, Size {390, 844}, Size {1280, 1024}, Size {1500, 900}, Size {2560, 1440}, Size {3840, 2160}}) {
        const QString where = QString("%1x%2").arg(size.width).arg(size.height);
        ASSERT_TRUE(app->send({{"cmd", "resize"}, {"width", size.width}, {"height", size.height}}).value("ok").toBool());
        ASSERT_TRUE(app->waitForIdle());
        expectTextsFit(*app, "HomeScreen " + where);
        expectTextsApart(*app, "HomeScreen " + where);

        for (const auto& [button, screen, gridName] : {std::tuple {"btnPhotoCompress", "SelectImagesToCompress", "collectionViewSelectImages"},
                 std::tuple {"btnVideoCompress", "SelectVideosToCompress", "collectionViewSelectVideos"}}) {
            ASSERT_TRUE(app->tap(button).value("ok").toBool());
            ASSERT_TRUE(app->waitForTop(screen));
            ASSERT_TRUE(app->waitForIdle());
            expectTextsFit(*app, QString(screen) + " " + where);
            expectTextsApart(*app, QString(screen) + " " + where);
            const QJsonObject g = grid(*app, gridName);
            const double side = g.value("itemSize").toArray().at(0).toDouble();
            const double width = g.value("width").toDouble();
            // Solves n * side + (n - 1) * 10 <= width - 24 for n, with 10 between items and 24
            // kept free at the sides. A grid 390 wide with items of 114 gives 376 / 124, so 3 in a
            // row.
            const int perRow = int((width - 24 + 10) / (side + 10));
            EXPECT_LE(side, 180.0) << where.toStdString();
            // The 320 window is left out, since its items may be smaller than 110.
            if (size.width >= 390) {
                EXPECT_GE(side, 110.0) << where.toStdString();
            }
            if (size.width == 390) {
                // Three items share the width after 48 is taken off: (390 - 48) / 3 = 114.
                EXPECT_DOUBLE_EQ(side, (width - 48) / 3) << "the phone layout";
            }
            // Wide windows must add items instead of enlarging them. At 1500 with items at the 180
            // limit, 1486 / 190 still gives 7.
            if (size.width >= 1500) {
                EXPECT_GE(perRow, 7) << where.toStdString();
            }
            // Filled: less than one more item's room is left over in a row.
            EXPECT_LT(width - 24 - perRow * side - (perRow - 1) * 10, side + 10) << where.toStdString();
            ASSERT_TRUE(app->tap("btnBack").value("ok").toBool());
            ASSERT_TRUE(app->waitForTop("HomeScreen"));
        }
        // An alert.
        ASSERT_TRUE(app->tap("btnPhotoResize").value("ok").toBool());
        ASSERT_TRUE(app->waitForTop("SelectImageToResize"));
        ASSERT_TRUE(app->waitForIdle());
        // The reply is kept so that a refused selection can be printed in full.
        const QJsonObject selected = app->select("collectionViewSelectImageToResize", 0);
        ASSERT_TRUE(selected.value("ok").toBool()) << QJsonDocument(selected).toJson().toStdString();
        ASSERT_TRUE(app->waitForTop("ResizeImageScreen"));
        ASSERT_TRUE(app->waitForIdle());
        expectTextsFit(*app, "ResizeImageScreen " + where);
        expectTextsApart(*app, "ResizeImageScreen " + where);
        // No new size has been typed, and the tap brings up an alert, which is what gets measured
        // here.
        ASSERT_TRUE(app->tap("btnResize").value("ok").toBool());
        ASSERT_TRUE(app->waitFor({{"alert", true}}));
        ASSERT_TRUE(app->waitForIdle());
        expectTextsFit(*app, "alert " + where);
        expectTextsApart(*app, "alert " + where);
        // Return closes the alert, the first Escape leaves the resize screen for the picker, and
        // the second leads home.
        key(*app, "Return");
        key(*app, "Escape");
        ASSERT_TRUE(app->waitForTop("SelectImageToResize"));
        key(*app, "Escape");
        ASSERT_TRUE(app->waitForTop("HomeScreen"));
    }
}
