// End to end through `tessarin --ui-test`: the three picker grids — library access, the empty
// library, order and geometry, marking and the hand-over in marking order, the video picker's
// mode, and photos the library cannot deliver.
#include "LibraryMedia.h"
#include "TessarinDriver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kPhotosTitle = "Can not access Photos!";
const QString kPhotosMessage = "You have not given permission for access Photos. \nGoto settings and give permission to access Photos.";

// A missing key or a value that is not an array comes back as an empty list, because toArray()
// falls back to an empty array. A check against an empty list therefore also passes when the key
// is absent.
QStringList strings(const QJsonValue& array)
{
    QStringList result;
    for (const QJsonValue& value : array.toArray())
        result << value.toString();
    return result;
}

// Missing keys fall through as empty objects, so a wrong outlet name does not fail here. It
// surfaces in the caller's check as 0, false or an empty text, which matters when one of those is
// the expected value.
QJsonObject outlet(const QJsonObject& top, const QString& name)
{
    return top.value("outlets").toObject().value(name).toObject();
}

// "WxH" of an image outlet's picture in a grid cell or on a screen.
QString sizeOf(const QJsonObject& imageOutlet)
{
    // An outlet without a picture yields "0x0", since absent numbers read as 0. That keeps its
    // place in a list of cells and shows up in the comparison.
    const QJsonObject image = imageOutlet.value("image").toObject();
    return QStringLiteral("%1x%2").arg(image.value("width").toDouble()).arg(image.value("height").toDouble());
}

// The sizes of the pictures in a grid's cells, in item order.
QStringList cellPictures(const QJsonObject& grid)
{
    QStringList result;
    for (const QJsonValue& cell : grid.value("cells").toArray())
        result << sizeOf(cell.toObject().value("ivImage").toObject());
    return result;
}

// The selection marks ("select" / "unselect") of a grid's cells, in item order.
QStringList cellMarks(const QJsonObject& grid)
{
    QStringList result;
    for (const QJsonValue& cell : grid.value("cells").toArray())
        result << cell.toObject().value("ivSelect").toObject().value("image").toObject().value("name").toString();
    return result;
}

// Reads the button from a fresh snapshot of the top screen, so it reflects the taps made before
// the call. A screen without a right button reads as disabled.
bool doneEnabled(TessarinDriver& app)
{
    return app.top().value("rightButton").toObject().value("enabled").toBool();
}

// The three names that lead to a grid: the home button to tap, the class of the screen that must
// come up, and the outlet of the grid on it.
struct Picker {
    const char* homeButton;
    const char* screen;
    const char* grid;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as Picker. Without it, a failing parameterized test would print the raw bytes of the struct.
void PrintTo(const Picker& picker, std::ostream* out)
{
    *out << picker.screen;
}

const Picker kCompress {"btnPhotoCompress", "SelectImagesToCompress", "collectionViewSelectImages"};
const Picker kResize {"btnPhotoResize", "SelectImageToResize", "collectionViewSelectImageToResize"};
const Picker kVideo {"btnVideoCompress", "SelectVideosToCompress", "collectionViewSelectVideos"};

// Must start from the home screen, so a test that opens a second picker has to go back first. The
// final wait lets the grid settle before a caller counts or taps its cells. The ASSERT macros need
// a void function and return from this helper alone, not from the calling test.
void openPicker(TessarinDriver& app, const Picker& picker)
{
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap(picker.homeButton).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop(picker.screen));
    ASSERT_TRUE(app.waitForIdle()) << "picker did not settle";
}

// Back buttons until the home screen is on top.
void backToHome(TessarinDriver& app)
{
    // The step limit keeps an unexpected screen from looping forever. The deepest use here is a
    // tool over the picker over the home screen, which takes two taps; on the home screen already,
    // no tap is made.
    for (int step = 0; step < 4 && app.top().value("class").toString() != "HomeScreen"; ++step)
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
}

// Photos A (oldest), B, C (newest) of different shapes, so the grid pictures and the handed-over
// images tell them apart.
struct ThreePhotos {
    // Must stay the first member: members are initialized in declaration order, and the three
    // paths below call addPhoto on it. The tests declare the library before the driver, so the
    // driver is destroyed first and the folder is still there while the app runs.
    LibraryMedia media;
    QString a = media.addPhoto("a.jpg", {640, 480}, 30);
    QString b = media.addPhoto("b.jpg", {480, 640}, 20);
    QString c = media.addPhoto("c.jpg", {500, 300}, 10);
};
// The photos scaled to fit a 300 x 300 square with their shape kept: 640x480 becomes 300 by 480 *
// 300 / 640 = 225, and 500x300 becomes 300 by 180. Changing a size in ThreePhotos means changing
// both this line and the next.
const QString kGridA = "300x225", kGridB = "225x300", kGridC = "300x180";
const QString kFullA = "640x480", kFullB = "480x640", kFullC = "500x300";

// --- library access -----------------------------------------------------------------------

struct AccessCase {
    Picker picker;
    const char* access;
};

// Gives failure messages a readable case, such as "SelectImagesToCompress with access denied".
void PrintTo(const AccessCase& access, std::ostream* out)
{
    *out << access.picker.screen << " with access " << access.access;
}

class PickerWithoutAccess : public ::testing::TestWithParam<AccessCase> { };

// The folder holds three photos and a clip, so a count of 0 comes from the refused access and not
// from an empty library. Both kinds of media are present because the same body runs for the photo
// pickers and the video picker.
TEST_P(PickerWithoutAccess, ShowsThePhotosAlertAndAnEmptyGridAndSettingOpensTheSettingsPage)
{
    ThreePhotos library;
    library.media.addVideo("v.mp4", 2.5, 5);
    TessarinDriver app({"--photos-access", GetParam().access, "--library", library.media.path()});
    openPicker(app, GetParam().picker);
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 10));

    QJsonObject state = app.state();
    const QJsonObject alert = state.value("alert").toObject();
    EXPECT_EQ(alert.value("title").toString(), kPhotosTitle);
    EXPECT_EQ(alert.value("message").toString(), kPhotosMessage);
    EXPECT_EQ(strings(alert.value("buttons")), QStringList({"Cancel", "Setting"}));
    const QJsonObject top = state.value("top").toObject();
    EXPECT_EQ(outlet(top, GetParam().picker.grid).value("count").toInt(), 0);
    // This separates refused access from an empty library: there the label is shown, as
    // PickerOnEmptyLibrary checks, while here the alert does the explaining.
    EXPECT_TRUE(outlet(top, "lblMsg").value("hidden").toBool()) << "the message keeps its layout state";

    ASSERT_TRUE(app.alert("Setting").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    // The earlier snapshot does not change with the app, so the state is read again after the
    // button was pressed.
    state = app.state();
    EXPECT_EQ(strings(state.value("openedURLs")), QStringList({"app-settings:"}));
    EXPECT_TRUE(state.value("alert").isNull());
    const QJsonArray presented = state.value("presented").toArray();
    // Fatal, because the checks below index the first presented page.
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented[0].toObject().value("class").toString(), "AppSettingsPage");
    QStringList actions;
    for (const QJsonValue& button : presented[0].toObject().value("buttons").toArray())
        actions << button.toObject().value("action").toString();
    // Looks the two actions up by name, so further buttons on the page or another order do not
    // break the test. PickerAccess taps the first of them.
    EXPECT_TRUE(actions.contains("photosAccess.authorized")) << actions.join(' ').toStdString();
    EXPECT_TRUE(actions.contains("photosAccess.denied")) << actions.join(' ').toStdString();
}

// The generated names join screen and access, as in SelectImagesToCompress_restricted. The access
// part is needed because that picker appears twice and names must be unique. GoogleTest accepts
// letters, digits and underscores here, so a value like "not-determined" would first need its
// hyphen replaced.
INSTANTIATE_TEST_SUITE_P(Pickers, PickerWithoutAccess,
    ::testing::Values(AccessCase {kCompress, "denied"}, AccessCase {kResize, "denied"}, AccessCase {kVideo, "denied"},
                      AccessCase {kCompress, "restricted"}),
    [](const auto& info) { return std::string(info.param.picker.screen) + "_" + info.param.access; });

// One running app goes through three states of access: not determined, denied, then authorized.
// The grid count follows with 0 on the first opening and 3 on the last, from the same library
// folder.
TEST(PickerAccess, CancelClosesTheAlertAndTheSettingsPageGrantsAccessForTheNextOpening)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "not-determined", "--library", library.media.path()});
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    // First opening: the platform asks; "Don't Allow" leaves the grid empty.
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 10));
    EXPECT_EQ(strings(app.state().value("alert").toObject().value("buttons")), QStringList({"Don't Allow", "Allow"}));
    ASSERT_TRUE(app.alert("Don't Allow").value("ok").toBool());
    // Denied now: the permission alert follows once.
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 10));
    // Two alerts come one after the other, and waiting for "alert" cannot tell them apart. The
    // buttons identify the platform's question above, the title identifies the app's own alert
    // here.
    EXPECT_EQ(app.state().value("alert").toObject().value("title").toString(), kPhotosTitle);
    ASSERT_TRUE(app.alert("Cancel").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    QJsonObject state = app.state();
    EXPECT_TRUE(state.value("alert").isNull());
    // Cancel must leave no trace: no settings page and no opened address, in contrast to the
    // Setting button, which produces both.
    EXPECT_EQ(state.value("presented").toArray().size(), 0);
    EXPECT_EQ(outlet(state.value("top").toObject(), kCompress.grid).value("count").toInt(), 0);
    EXPECT_EQ(strings(state.value("openedURLs")), QStringList());

    // Second opening: the alert again; its Setting button leads to the switch.
    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}, 10));
    ASSERT_TRUE(app.alert("Setting").value("ok").toBool());
    // Access changes while the picker is still open beneath the settings page. The test then
    // closes the page, leaves the picker and opens it anew, so it makes no claim about the grid
    // that was already open.
    ASSERT_TRUE(app.tap("photosAccess.authorized").value("ok").toBool());
    ASSERT_TRUE(app.tap("btnCloseSettings").value("ok").toBool());
    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());

    // Third opening: no alert, the photos are there.
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop(kCompress.screen));
    ASSERT_TRUE(app.waitForIdle());
    state = app.state();
    EXPECT_TRUE(state.value("alert").isNull());
    EXPECT_EQ(outlet(state.value("top").toObject(), kCompress.grid).value("count").toInt(), 3);
}

// --- empty library, order and geometry ------------------------------------------------------

class PickerOnEmptyLibrary : public ::testing::TestWithParam<Picker> { };

// Access is granted and the folder has no files, so the empty grid is explained by the label and
// not by an alert.
TEST_P(PickerOnEmptyLibrary, ShowsTheMessageAndNoItems)
{
    LibraryMedia media;
    TessarinDriver app({"--photos-access", "authorized", "--library", media.path()});
    openPicker(app, GetParam());
    const QJsonObject top = app.top();
    EXPECT_EQ(outlet(top, GetParam().grid).value("count").toInt(), 0);
    const QJsonObject message = outlet(top, "lblMsg");
    // The default of true makes a missing label count as hidden, so the check fails instead of
    // passing on an absent key.
    EXPECT_FALSE(message.value("hidden").toBool(true));
    EXPECT_FALSE(message.value("text").toString().isEmpty());
    EXPECT_TRUE(app.state().value("alert").isNull());
}

INSTANTIATE_TEST_SUITE_P(Pickers, PickerOnEmptyLibrary, ::testing::Values(kCompress, kResize, kVideo),
    [](const auto& info) { return std::string(info.param.screen); });

// Both photo pickers run in the same app against the same library, so they must agree on order,
// count and cell size.
TEST(PhotoPickers, NewestFirstInSquaresOfAThirdOfTheWidthLessGaps)
{
    ThreePhotos library;
    // At one day old the clip is newer than the photos, so if it slipped in it would lead the grid
    // and raise the count to 4.
    library.media.addVideo("v.mp4", 2.5, 1); // videos stay out of the photo pickers
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    for (const Picker& picker : {kCompress, kResize}) {
        openPicker(app, picker);
        const QJsonObject top = app.top();
        const QJsonObject grid = outlet(top, picker.grid);
        EXPECT_EQ(grid.value("count").toInt(), 3) << picker.screen;
        EXPECT_EQ(cellPictures(grid), QStringList({kGridC, kGridB, kGridA})) << picker.screen;
        // Three columns share what is left of the width after 48 points of gaps: a grid 348 wide
        // gives (348 - 48) / 3 = 100. The comparison below is exact, so the calculation has to
        // match the app's to the last digit.
        const double side = (grid.value("width").toDouble() - 48) / 3;
        EXPECT_EQ(grid.value("itemSize").toArray(), QJsonArray({side, side})) << picker.screen;
        EXPECT_TRUE(outlet(top, "lblMsg").value("hidden").toBool()) << picker.screen;
        // The next round's openPicker waits for the home screen, so each round has to leave its
        // picker.
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    }
}

// --- marking and Done --------------------------------------------------------------------------

TEST(SelectImagesToCompress, MarksCABHandOverCABAndDoneFollowsTheMarks)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kCompress);
    // Items: 0 = C, 1 = B, 2 = A.
    EXPECT_FALSE(doneEnabled(app));
    // The driver reports a tap on the disabled button as not ok, which shows that Done is really
    // blocked and not merely drawn as disabled.
    EXPECT_FALSE(app.tap("btnDone").value("ok").toBool());
    EXPECT_EQ(app.top().value("rightButton").toObject().value("tint").toString(), "#0000ff");

    ASSERT_TRUE(app.select(kCompress.grid, 0).value("ok").toBool());
    EXPECT_TRUE(doneEnabled(app));
    // A second tap on the same item takes its mark away.
    ASSERT_TRUE(app.select(kCompress.grid, 0).value("ok").toBool());
    EXPECT_FALSE(doneEnabled(app)) << "unmarking the last mark disables Done";

    for (int item : {0, 2, 1}) // C, A, B
        ASSERT_TRUE(app.select(kCompress.grid, item).value("ok").toBool());
    EXPECT_EQ(cellMarks(outlet(app.top(), kCompress.grid)), QStringList({"select", "select", "select"}));
    // Unmarking A and marking it again puts it last: C, B, A.
    ASSERT_TRUE(app.select(kCompress.grid, 2).value("ok").toBool());
    EXPECT_EQ(cellMarks(outlet(app.top(), kCompress.grid)), QStringList({"select", "select", "unselect"}));
    ASSERT_TRUE(app.select(kCompress.grid, 2).value("ok").toBool());

    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
    // The overlay has to be gone before the idle wait and the reading of the grid, since the
    // screen can be on top while the photos are still being delivered.
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}));
    ASSERT_TRUE(app.waitForIdle());   // each photo shows once its grid preview is made
    // These are full sizes such as 500x300, not the picker's 300x180, so the check also shows that
    // the original photos were handed over and not their thumbnails.
    EXPECT_EQ(cellPictures(outlet(app.top(), "collectionViewCompressImage")), QStringList({kFullC, kFullB, kFullA}));

    // Back on the picker the marks are still there; a second Done hands over only what is
    // marked now (the list is rebuilt, not added to).
    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop(kCompress.screen));
    EXPECT_EQ(cellMarks(outlet(app.top(), kCompress.grid)), QStringList({"select", "select", "select"}));
    EXPECT_TRUE(doneEnabled(app));
    // Item 1 is B, so C and A remain marked. If the list were added to, the next grid would hold
    // more than two pictures.
    ASSERT_TRUE(app.select(kCompress.grid, 1).value("ok").toBool()); // B off
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}));
    ASSERT_TRUE(app.waitForIdle());
    EXPECT_EQ(cellPictures(outlet(app.top(), "collectionViewCompressImage")), QStringList({kFullC, kFullA}));
    EXPECT_EQ(strings(app.state().value("console")).filter("Error").join('\n'), "");
}

// Leaving the picker by Back drops the marks, whereas returning to it from CompressImageScreen
// keeps them, as the test above checks. A and B are marked here, so a forgotten reset would show
// in two cells and in an enabled Done.
TEST(SelectImagesToCompress, BackForgetsTheMarks)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kCompress);
    ASSERT_TRUE(app.select(kCompress.grid, 1).value("ok").toBool());
    ASSERT_TRUE(app.select(kCompress.grid, 2).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    openPicker(app, kCompress);
    EXPECT_EQ(cellMarks(outlet(app.top(), kCompress.grid)), QStringList({"unselect", "unselect", "unselect"}));
    EXPECT_FALSE(doneEnabled(app));
}

// This picker has no marking step: one tap on a photo opens the next screen. Item 2 is the oldest
// photo, A, and the expected 640x480 rules out its 300x225 thumbnail.
TEST(SelectImageToResize, TapHandsTheFullSizePhotoOn)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kResize);
    ASSERT_TRUE(app.select(kResize.grid, 2).value("ok").toBool()); // A
    ASSERT_TRUE(app.waitForTop("ResizeImageScreen"));
    ASSERT_TRUE(app.waitForIdle());
    EXPECT_EQ(sizeOf(outlet(app.top(), "ivImage")), kFullA);
}

// --- the video picker ---------------------------------------------------------------------------

TEST(SelectVideosToCompress, DurationsNewestFirstAndTheToolFollowsTheHomeButton)
{
    LibraryMedia media;
    // The lengths are fractional on purpose of the check below: 125.9 seconds must read 02:05,
    // where rounding would give 02:06, and 2.5 seconds must read 00:02. The longer clip is ten
    // days newer, so it comes first.
    media.addVideo("short.mp4", 2.5, 20);
    media.addVideo("long.mp4", 125.9, 10);
    media.addPhoto("p.jpg", {320, 240}, 1); // photos stay out of the video picker
    TessarinDriver app({"--photos-access", "authorized", "--library", media.path()});

    openPicker(app, kVideo);
    const QJsonObject grid = outlet(app.top(), kVideo.grid);
    ASSERT_EQ(grid.value("count").toInt(), 2);
    QStringList durations;
    for (const QJsonValue& cell : grid.value("cells").toArray())
        durations << cell.toObject().value("lblTime").toObject().value("text").toString();
    EXPECT_EQ(durations, QStringList({"02:05", "00:02"}));

    struct Mode {
        const char* homeButton;
        const char* tool;
    };
    // Two home buttons lead to the same picker screen, and the tool that opens depends on which
    // one was used. Compress comes again after Resize to show that the mode does not stick from
    // the previous opening. It also has to be last, because the check after the loop reads the
    // compression screen.
    for (const Mode& mode : {Mode {"btnVideoCompress", "CompressVideoScreen"}, Mode {"btnVideoResize", "ResizeVideoScreen"},
                             Mode {"btnVideoCompress", "CompressVideoScreen"}}) {
        backToHome(app);
        // Same screen and grid as kVideo with the button swapped, so openPicker works for both
        // modes.
        openPicker(app, {mode.homeButton, kVideo.screen, kVideo.grid});
        ASSERT_TRUE(app.select(kVideo.grid, 0).value("ok").toBool());
        ASSERT_TRUE(app.waitForTop(mode.tool)) << mode.homeButton;
        // Compares the whole stack, so a picker left over from an earlier round would be noticed,
        // not just a wrong top screen.
        EXPECT_EQ(strings(app.state().value("stack")), QStringList({"ViewController", "HomeScreen", kVideo.screen, mode.tool}));
        ASSERT_TRUE(app.waitForIdle());
    }
    // The compression screen got the tapped video: it shows its duration.
    EXPECT_EQ(outlet(app.top(), "lblTime").value("text").toString(), "02:05");
}

// --- photos the library cannot deliver -------------------------------------------------------------

TEST(SelectImagesToCompress, APhotoThatCannotBeLoadedIsLeftOutAndTheUserIsTold)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kCompress);
    // Damaged after the picker has opened, so the grid already lists three photos and the failure
    // appears when Done asks for the full image. Damaging it earlier would test the listing
    // instead.
    LibraryMedia::damage(library.b);
    for (int item : {0, 1, 2}) // C, B, A
        ASSERT_TRUE(app.select(kCompress.grid, item).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"hudText", "1 photo could not be loaded"}}, 30));
    QJsonObject state = app.state();
    EXPECT_EQ(state.value("hud").toObject().value("kind").toString(), "error");
    EXPECT_EQ(state.value("top").toObject().value("class").toString(), "CompressImageScreen");
    const QStringList console = strings(state.value("console"));
    // The first filter allows a single line about the failure. The second pins its content: B is
    // the second marked photo, counted from 1, followed by its file name and some reason after the
    // colon.
    EXPECT_EQ(console.filter("could not be loaded").size(), 1) << console.join('\n').toStdString();
    EXPECT_EQ(console.filter(QRegularExpression("^Error: photo 2 \\(b\\.jpg\\) could not be loaded: .+")).size(), 1)
        << console.join('\n').toStdString();
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 30)) << "the message goes away by itself";
    ASSERT_TRUE(app.waitForIdle()); // each photo shows once its grid preview is made
    // B drops out and the others keep their marking order, C before A.
    EXPECT_EQ(cellPictures(outlet(app.top(), "collectionViewCompressImage")), QStringList({kFullC, kFullA}));
}

// B stays intact but unmarked, so a readable photo in the library must not affect the result.
// Items 0 and 2 are C and A, the two damaged ones, and the message uses the plural.
TEST(SelectImagesToCompress, WhenNoMarkedPhotoCanBeLoadedThePickerStays)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kCompress);
    LibraryMedia::damage(library.a);
    LibraryMedia::damage(library.c);
    ASSERT_TRUE(app.select(kCompress.grid, 0).value("ok").toBool());
    ASSERT_TRUE(app.select(kCompress.grid, 2).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"hudText", "2 photos could not be loaded"}}, 30));
    // With nothing to hand over, the compression screen must not open; when one of three photos
    // fails, the test above expects it to open.
    EXPECT_EQ(app.state().value("top").toObject().value("class").toString(), kCompress.screen);
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 30));
    // The marks stay, so the user can change them and try again.
    EXPECT_EQ(cellMarks(outlet(app.top(), kCompress.grid)).value(0), "select");
    EXPECT_TRUE(doneEnabled(app));
}

TEST(SelectImageToResize, APhotoThatCannotBeLoadedIsNotHandedOn)
{
    ThreePhotos library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.media.path()});
    openPicker(app, kResize);
    // C is the newest and so item 0. It is damaged after the grid has filled, so its cell can
    // still be tapped.
    LibraryMedia::damage(library.c);
    ASSERT_TRUE(app.select(kResize.grid, 0).value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"hudText", "1 photo could not be loaded"}}, 30));
    EXPECT_EQ(app.state().value("top").toObject().value("class").toString(), kResize.screen);
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 30));
    // Another photo still works.
    ASSERT_TRUE(app.select(kResize.grid, 1).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("ResizeImageScreen"));
}

} // namespace

// --- the demo library -------------------------------------------------------------------------------

namespace {

// Callers pass 1 for photos and 2 for videos. An asset without the key reads as 0 and counts as
// neither.
int countOfType(const QJsonArray& assets, int mediaType)
{
    int count = 0;
    for (const QJsonValue& asset : assets)
        count += asset.toObject().value("mediaType").toInt() == mediaType ? 1 : 0;
    return count;
}

} // namespace

// Starts the app twice on one sandbox and compares the asset identifiers of both runs. The sandbox
// is declared before either driver, so it outlives them.
TEST(DemoLibrary, FirstStartFillsTheSandboxLibraryOnceAndThePickersShowIt)
{
    QTemporaryDir sandbox;
    ASSERT_TRUE(sandbox.isValid());
    // Kept outside the block below, whose end destroys the first driver before the second one
    // starts on the same sandbox. The list is still needed for the comparison at the end.
    QJsonArray first;
    {
        TessarinDriver app(TessarinDriver::Options {{"--demo", "--photos-access", "authorized"}, sandbox.path()});
        // The first start fills the library before the pickers are used, so it gets twice the time
        // limit of the second.
        ASSERT_TRUE(app.waitForTop("HomeScreen", 120));
        first = app.library();
        const int photos = countOfType(first, 1);
        const int videos = countOfType(first, 2);
        EXPECT_GE(photos, 20);
        EXPECT_GE(videos, 4);
        for (const QJsonValue& asset : first)
            EXPECT_TRUE(asset.toObject().value("path").toString().startsWith(sandbox.path())) << "outside the sandbox";
        openPicker(app, kCompress);
        // The grid must show exactly the photos that the library reports, whatever their number,
        // so growing the demo set does not break this line.
        EXPECT_EQ(outlet(app.top(), kCompress.grid).value("count").toInt(), photos);
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
        openPicker(app, kVideo);
        EXPECT_EQ(outlet(app.top(), kVideo.grid).value("count").toInt(), videos);
    }
    // A second start finds the library filled and leaves it as it is.
    TessarinDriver again(TessarinDriver::Options {{"--demo", "--photos-access", "authorized"}, sandbox.path()});
    ASSERT_TRUE(again.waitForTop("HomeScreen", 60));
    QStringList before, after;
    for (const QJsonValue& asset : first)
        before << asset.toObject().value("localIdentifier").toString();
    for (const QJsonValue& asset : again.library())
        after << asset.toObject().value("localIdentifier").toString();
    // Sorted because the order of the library's answer is not under test. Equal lists then mean
    // that the second start added, removed and replaced nothing.
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
}
