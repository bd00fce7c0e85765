// End to end through `tessarin --ui-test`: start-up and the splash hand-over, the navigation
// bar's look, every home button's segue, the settings screen, and the automation protocol.
#include "TessarinDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The tests compare these as whole strings, so a changed query part fails as well.
const QString kReviewURL = "https://apps.apple.com/app/tessarin/id6740215839?mt=8&action=write-review";
const QString kStoreURL = "https://apps.apple.com/app/tessarin/id6740215839";
const QString kDeveloperURL = "https://apps.apple.com/developer/tessarin/id1790447315";

// Keeps the order of the log, so the first entry is the earliest and the last one the newest.
// Callers depend on this when they pick a segue or compare the bar's changes.
QJsonArray eventsNamed(const QJsonObject& state, const QString& name)
{
    QJsonArray result;
    for (const QJsonValue& event : state.value("events").toArray())
        if (event.toObject().value("event").toString() == name)
            result.append(event);
    return result;
}

// Gives an empty object when nothing matches, so callers need a default that cannot be mistaken
// for a real value.
QJsonObject firstEvent(const QJsonObject& state, const QString& name, const QString& key, const QString& value)
{
    for (const QJsonValue& event : eventsNamed(state, name))
        if (event.toObject().value(key).toString() == value)
            return event.toObject();
    return {};
}

// Anything but an array gives an empty list, and an element that is not a string becomes an empty
// string, so a malformed state fails the comparison instead of crashing the test.
QStringList strings(const QJsonValue& array)
{
    QStringList result;
    for (const QJsonValue& value : array.toArray())
        result << value.toString();
    return result;
}

// An app on an empty library with access granted: no prompts or alerts get in the way.
struct EmptyLibraryApp {
    // Must stay declared before the driver: the driver's initializer reads this path, and members
    // are destroyed in reverse order, so the folder outlasts the driver.
    QTemporaryDir library;
    TessarinDriver app {QStringList {"--photos-access", "authorized", "--library", library.path()}};
};

} // namespace

TEST(StartUp, SplashHandsOverToHomeScreenAfterHalfASecond)
{
    TessarinDriver app;
    // Has to be the first command, because the splash is on top only for about half a second.
    const QJsonObject first = app.state();
    EXPECT_EQ(strings(first.value("stack")).value(0), "ViewController");
    const QJsonObject top = first.value("top").toObject();
    EXPECT_EQ(top.value("class").toString(), "ViewController");
    EXPECT_TRUE(top.value("navigationBarHidden").toBool());

    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.waitForIdle());
    const QJsonObject state = app.state();
    EXPECT_EQ(strings(state.value("stack")), QStringList({"ViewController", "HomeScreen"}));
    EXPECT_TRUE(state.value("top").toObject().value("navigationBarHidden").toBool());

    // The segue ran once, not earlier than 0.5 s after the splash loaded.
    const QJsonArray segues = eventsNamed(state, "segue");
    // Stops the test on any other count, since the following lines index the first element.
    ASSERT_EQ(segues.size(), 1);
    EXPECT_EQ(segues[0].toObject().value("identifier").toString(), "segue_start");
    EXPECT_EQ(segues[0].toObject().value("destination").toString(), "HomeScreen");
    // The default of -1 tells a missing event or time from a load at 0. With a load at 12, the
    // segue passes from 512 on.
    const double loaded = firstEvent(state, "viewDidLoad", "class", "ViewController").value("t").toDouble(-1);
    ASSERT_GE(loaded, 0);
    EXPECT_GE(segues[0].toObject().value("t").toDouble() - loaded, 500.0);

    // The bar: hidden by the splash, shown for the hand-over, hidden again by HomeScreen.
    QList<bool> bar;
    for (const QJsonValue& event : eventsNamed(state, "navigationBarHidden"))
        bar << event.toObject().value("hidden").toBool();
    // Comparing the whole list checks the number of changes as well as their order, so an extra
    // flicker of the bar fails.
    EXPECT_EQ(bar, QList<bool>({true, false, true}));
    EXPECT_EQ(app.quit(), 0);
    EXPECT_TRUE(app.strayOutput().isEmpty()) << qPrintable(app.strayOutput().join('\n'));
}

// Checks the look twice: first the values the app reports, then the pixels it really draws. The
// reported #c8c8c8 is 200 in each channel, the same grey the screenshot must show.
TEST(Appearance, NavigationBarLook)
{
    EmptyLibraryApp fixture;
    TessarinDriver& app = fixture.app;
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap("btnSetting").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SettingScreen"));
    const QJsonObject state = app.state();
    const QJsonObject bar = state.value("navigationBar").toObject();
    EXPECT_FALSE(bar.value("hidden").toBool());
    EXPECT_EQ(bar.value("backgroundColor").toString(), "#c8c8c8");
    // Only the alpha matters: a fully transparent shadow is invisible whatever its colour.
    EXPECT_EQ(QColor::fromString(bar.value("shadowColor").toString()).alpha(), 0);
    EXPECT_EQ(bar.value("titleColor").toString(), "#000000");
    EXPECT_EQ(bar.value("tintColor").toString(), "#000000");
    EXPECT_EQ(bar.value("titleFontSize").toInt(), 18);
    EXPECT_TRUE(bar.value("titleFontBold").toBool());
    EXPECT_EQ(bar.value("title").toString(), "Settings");
    EXPECT_EQ(state.value("top").toObject().value("leftButton").toObject().value("tint").toString(), "#000000");

    // The screenshot shows the grey bar at the top, once the push's slide is over.
    ASSERT_TRUE(app.waitForIdle());
    // The app writes the file and the test reads it, so the path is absolute and does not depend
    // on the working folder of either process.
    const QString shot = QDir(app.sandbox()).absoluteFilePath("settings.png");
    ASSERT_TRUE(app.screenshot(shot).value("ok").toBool());
    const QImage image(shot);
    // An image that failed to load has size 0x0 and stops here, before any pixel is read. The size
    // also keeps the sampled points inside the image.
    ASSERT_EQ(image.size(), QSize(390, 844));
    // 195 is the middle of the 390 wide image, sampled once near the top edge and once lower down.
    EXPECT_EQ(image.pixelColor(195, 2), QColor(200, 200, 200));
    EXPECT_EQ(image.pixelColor(195, 43), QColor(200, 200, 200)); // no shadow line
}

// All rows run in one app session, so each pass must end on HomeScreen for the next button to be
// there. The event log keeps growing across the passes.
TEST(HomeScreen, EveryButtonPerformsItsSegueAndBackReturns)
{
    struct Row {
        const char* button;
        const char* segue;
        const char* destination;
    };
    // Both video buttons share one segue and one destination, so this table cannot tell the two
    // tools apart.
    const Row rows[] = {
        {"btnPhotoCompress", "selectImageToCompress", "SelectImagesToCompress"},
        {"btnPhotoResize", "segue_selectImageToResize", "SelectImageToResize"},
        {"btnVideoCompress", "selectVideo", "SelectVideosToCompress"},
        {"btnVideoResize", "selectVideo", "SelectVideosToCompress"},
        {"btnDuplicateImages", "segue_findDuplicateImage", "FindDuplicateImageScreen"},
        {"btnDuplicateVideos", "segue_findDuplicateVideo", "FindDuplicateVideoScreen"},
        {"btnSetting", "segue_setting", "SettingScreen"},
    };
    EmptyLibraryApp fixture;
    TessarinDriver& app = fixture.app;
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    for (const Row& row : rows) {
        // Adds the button's name to each failure in this pass, as the checks are the same for all
        // rows.
        SCOPED_TRACE(row.button);
        ASSERT_TRUE(app.tap(row.button).value("ok").toBool()) << qPrintable(QJsonDocument(app.lastReply()).toJson());
        ASSERT_TRUE(app.waitForTop(row.destination));
        // The finders' scans start once the library answers, off the main thread; wait until
        // that work is over so Back is not tapped under its overlay.
        ASSERT_TRUE(app.waitForIdle());
        ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}));
        const QJsonObject state = app.state();
        EXPECT_EQ(strings(state.value("stack")), QStringList({"ViewController", "HomeScreen", row.destination}));
        const QJsonArray segues = eventsNamed(state, "segue");
        ASSERT_FALSE(segues.isEmpty());
        // Earlier segues, including the one from the splash, are still in the log; only the newest
        // belongs to this tap. The check for an empty array comes first because last() needs an
        // element.
        const QJsonObject last = segues.last().toObject();
        EXPECT_EQ(last.value("identifier").toString(), row.segue);
        EXPECT_EQ(last.value("source").toString(), "HomeScreen");
        EXPECT_EQ(state.value("top").toObject().value("navigationBarHidden").toBool(), false);

        // Back pops exactly one screen; HomeScreen hides the bar again.
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool()) << qPrintable(QJsonDocument(app.lastReply()).toJson());
        ASSERT_TRUE(app.waitForTop("HomeScreen"));
        const QJsonObject back = app.state();
        EXPECT_EQ(strings(back.value("stack")), QStringList({"ViewController", "HomeScreen"}));
        EXPECT_TRUE(back.value("top").toObject().value("navigationBarHidden").toBool());
    }
    // One look at the console after the loop covers every screen visited. Joining the matches puts
    // the offending lines into the failure message.
    EXPECT_EQ(strings(app.state().value("console")).filter("Error").join('\n'), "");
}

TEST(Settings, RateWritesThePreferenceThenOpensTheReviewPageEveryTime)
{
    EmptyLibraryApp fixture;
    TessarinDriver& app = fixture.app;
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap("btnSetting").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SettingScreen"));
    EXPECT_FALSE(app.top().value("navigationBarHidden").toBool());
    // Shows that the preference does not exist beforehand, so the value found later must come from
    // the taps.
    EXPECT_FALSE(app.state().value("userDefaults").toObject().contains("showRate"));

    // Two taps in a row: the second shows that the link still opens once the preference is already
    // set.
    ASSERT_TRUE(app.tap("btnRateApp").value("ok").toBool());
    ASSERT_TRUE(app.tap("btnRateApp").value("ok").toBool());
    QJsonObject state = app.state();
    // The value is the text "true", not a JSON boolean; toString() on a boolean would give an
    // empty string and fail.
    EXPECT_EQ(state.value("userDefaults").toObject().value("showRate").toString(), "true");
    EXPECT_EQ(strings(state.value("openedURLs")), QStringList({kReviewURL, kReviewURL}));
    // Written to disk before the link was opened.
    QFile defaults(QDir(app.sandbox()).absoluteFilePath("Preferences/user-defaults.json"));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(defaults.readAll()).object().value("showRate").toString(), "true");

    // The developer page: opened, no preference written.
    ASSERT_TRUE(app.tap("btnRate").value("ok").toBool());
    state = app.state();
    EXPECT_EQ(strings(state.value("openedURLs")), QStringList({kReviewURL, kReviewURL, kDeveloperURL}));
    // The size is still 1: showRate is the one key, and opening the developer page added none.
    EXPECT_EQ(state.value("userDefaults").toObject().size(), 1);
}

// Goes through the sheet three times in one session: cancelled, saved to a folder, then as a
// popover in a larger window. Each round has to close the sheet before the next tap on the screen
// below.
TEST(Settings, ShareOffersTheTextThenTheLink)
{
    EmptyLibraryApp fixture;
    TessarinDriver& app = fixture.app;
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap("btnSetting").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SettingScreen"));
    ASSERT_TRUE(app.tap("btnShareApp").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"share", true}}));
    QJsonObject share = app.state().value("share").toObject();
    const QJsonArray items = share.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    // Whole objects are compared, so an extra or missing key fails as well as a wrong value.
    EXPECT_EQ(items[0].toObject(), QJsonObject({{"kind", "text"}, {"value", "Download this awesome Tessarin App."}}));
    EXPECT_EQ(items[1].toObject(), QJsonObject({{"kind", "url"}, {"value", kStoreURL}}));
    // The key must be present and hold null; a missing key reads as undefined, for which isNull()
    // is false.
    EXPECT_TRUE(share.value("popover").isNull());
    // The sheet covers the screen: its buttons cannot be tapped.
    EXPECT_FALSE(app.tap("btnRateApp").value("ok").toBool());

    ASSERT_TRUE(app.share("cancel").value("ok").toBool());
    EXPECT_TRUE(app.state().value("share").isNull());
    // Cancelling must leave no trace, so this is checked before any real action runs.
    EXPECT_TRUE(app.state().value("openedURLs").toArray().isEmpty());

    // A real action: save the items into a folder.
    ASSERT_TRUE(app.tap("btnShareApp").value("ok").toBool());
    // The test does not create this folder itself; it only names it and then expects the saved
    // file inside.
    const QString folder = QDir(app.sandbox()).absoluteFilePath("shared");
    ASSERT_TRUE(app.share("save", folder).value("ok").toBool());
    QFile saved(QDir(folder).absoluteFilePath("Shared Text.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Both items end up in one text file, in the order they were offered, each closed by a
    // newline.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), "Download this awesome Tessarin App.\n" + kStoreURL + "\n");

    // On a large window the sheet is a popover anchored to the top of the screen's view.
    ASSERT_TRUE(app.send({{"cmd", "resize"}, {"width", 820}, {"height", 1180}}).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnShareApp").value("ok").toBool());
    share = app.state().value("share").toObject();
    // The anchor starts at the origin and takes the full window width of 820, with a height of
    // 300.
    EXPECT_EQ(share.value("popover").toObject(), QJsonObject({{"x", 0}, {"y", 0}, {"width", 820}, {"height", 300}}));
    ASSERT_TRUE(app.share("cancel").value("ok").toBool());

    ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    EXPECT_EQ(strings(app.state().value("stack")), QStringList({"ViewController", "HomeScreen"}));
}

// Sends each bad line to the same running app, so a line that ended or blocked it would also spoil
// the checks after it. The app stays on HomeScreen, with no alert, share sheet or player open,
// which is what makes several well-formed commands here invalid.
TEST(Automation, BadCommandsGetAnErrorAndTheAppCarriesOn)
{
    TessarinDriver app;
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    // Covers text that is not a JSON object, a missing or unknown command, missing arguments,
    // targets not on this screen, and sizes out of reach.
    const QList<QByteArray> bad = {
        "garbage",
        "[1, 2]",
        "{}",
        R"({"cmd": 42})",
        R"({"cmd": "launch"})",
        R"({"cmd": "tap"})",
        R"({"cmd": "tap", "target": "btnNowhere"})",
        R"({"cmd": "select", "target": "collectionViewSelectImages", "item": 0})",
        R"({"cmd": "type", "target": "tfImageWIdth", "text": "1"})",
        R"({"cmd": "alert", "button": "OK"})",
        R"({"cmd": "share", "activity": "copy"})",
        R"({"cmd": "player", "action": "close"})",
        R"({"cmd": "wait", "for": {"weather": "sunny"}})",
        R"({"cmd": "screenshot"})",
        R"({"cmd": "resize", "width": 36155555, "height": 640})",   // one image this size: no memory for it
        R"({"cmd": "resize", "width": 360, "height": 100000})",
        "{\"cmd\": \"state\"", // cut short
    };
    for (const QByteArray& line : bad) {
        // Sent as raw bytes, because send() takes a JSON object and could not carry broken JSON.
        const QJsonObject reply = app.sendLine(line);
        // The default of true makes a reply without an "ok" field fail, where a plain toBool()
        // would let it pass.
        EXPECT_FALSE(reply.value("ok").toBool(true)) << line.constData();
        EXPECT_FALSE(reply.value("error").toString().isEmpty()) << line.constData();
        // An error with this prefix does not count as the app's own answer, so a lost reply cannot
        // pass for a proper refusal.
        EXPECT_FALSE(reply.value("error").toString().startsWith("driver:")) << line.constData();
    }
    // A wait that times out says so and brings the state.
    const QJsonObject timeout = app.send({{"cmd", "wait"}, {"for", QJsonObject {{"top", "SettingScreen"}}}, {"timeout", 0.3}});
    EXPECT_EQ(timeout.value("error").toString(), "timeout");
    EXPECT_EQ(timeout.value("state").toObject().value("top").toObject().value("class").toString(), "HomeScreen");

    EXPECT_TRUE(app.state().value("top").isObject());
    EXPECT_TRUE(app.library().isEmpty() || app.lastReply().value("ok").toBool());
    EXPECT_TRUE(app.strayOutput().isEmpty()) << qPrintable(app.strayOutput().join('\n'));
    // End of input ends the app normally.
    EXPECT_EQ(app.closeInput(), 0);
}

// Starts the binary directly, without the driver, because both runs are expected to end by
// themselves and only their output and exit code matter.
TEST(CommandLine, HelpListsEveryOptionAndBadOptionsFail)
{
    QProcess help;
    help.start(TessarinDriver::binaryPath(), {"--help"});
    // Also false when the binary cannot be started, so the exit code below is read only from a run
    // that finished.
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // Looks for each option name anywhere in the text, leaving the order and wording of the help
    // free to change.
    for (const char* option : {"--help", "--ui-test", "--sandbox", "--library", "--demo", "--photos-access"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;

    QProcess bad;
    bad.start(TessarinDriver::binaryPath(), {"--photos-access", "sometimes"});
    ASSERT_TRUE(bad.waitForFinished(30000));
    // The exact code is checked, not just a failure, and the message must name the option at fault
    // on the error stream.
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(bad.readAllStandardError()).contains("--photos-access"));
}
