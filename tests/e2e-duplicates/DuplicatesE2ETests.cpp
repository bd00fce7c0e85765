// End to end through `tessarin --ui-test`: the duplicate photo and video finders on generated
// libraries — the empty result, listing look-alikes once each, marking, declining and accepting
// the library's deletion prompt (files into the Trash), the access alerts, and videos paired by
// their stills whatever their length.
#include "DuplicateMedia.h"
#include "TessarinDriver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// An absent outlet gives an empty object rather than a failure, so callers pass the default that
// would fail their check, such as toBool(true) where false is expected.
QJsonObject outlet(const QJsonObject& top, const QString& name)
{
    return top.value("outlets").toObject().value(name).toObject();
}

// Gives one entry per cell in the grid's order, with an empty string where a cell lacks the
// outlet, so an index in the result is also the cell's position. Any key but "text" reads the name
// of the outlet's image.
QStringList cellTexts(const QJsonObject& grid, const QString& cellOutlet, const QString& key)
{
    QStringList result;
    for (const QJsonValue& cell : grid.value("cells").toArray()) {
        const QJsonObject value = cell.toObject().value(cellOutlet).toObject();
        result << (key == "text" ? value.value("text").toString() : value.value("image").toObject().value("name").toString());
    }
    return result;
}

// The order is the grid's own, which lets tests pass an index from this list to select() and later
// name the file they marked.
QStringList titles(const QJsonObject& grid) { return cellTexts(grid, "lblTitle", "text"); }
// The image name stands for the mark: "select" on a marked cell, "unselect" on an unmarked one.
QStringList marks(const QJsonObject& grid) { return cellTexts(grid, "ivSelect", "image"); }

// The overlay's appearances (true) and disappearances (false), in order, after the event at
// time `since` (ms).
QList<QPair<bool, QString>> hudEvents(const QJsonObject& state, double since)
{
    QList<QPair<bool, QString>> result;
    for (const QJsonValue& value : state.value("events").toArray()) {
        const QJsonObject event = value.toObject();
        // The bound is inclusive: an overlay event stamped exactly `since` is returned too. A
        // caller that passes the time of the last event and must not see that event again has to
        // add a little to it.
        if (event.value("event").toString() == "hud" && event.value("t").toDouble() >= since)
            result.append({event.value("visible").toBool(), event.value("text").toString()});
    }
    return result;
}

// Marks a point in the event log to hand to hudEvents() later. With no events yet it is 0, so
// everything logged afterwards counts.
double lastEventTime(const QJsonObject& state)
{
    const QJsonArray events = state.value("events").toArray();
    return events.isEmpty() ? 0 : events.last().toObject().value("t").toDouble();
}

QJsonObject rightButton(const QJsonObject& top)
{
    return top.value("rightButton").toObject();
}

// Opens a finder from the home screen and waits until its scan has ended.
void openFinder(TessarinDriver& app, const QString& homeButton, const QString& screen)
{
    // ASSERT macros return from the function they stand in, which is why this helper is void. A
    // failure here ends the helper, not the test that called it.
    ASSERT_TRUE(app.waitForTop("HomeScreen"));
    ASSERT_TRUE(app.tap(homeButton).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop(screen));
    // On a timeout the driver's last reply is printed, since the condition alone would not say
    // what the app was still doing.
    ASSERT_TRUE(app.waitForIdle(60)) << QJsonDocument(app.lastReply()).toJson().toStdString();
}

// Returns the first item with that name, or an empty object if there is none. Callers expecting
// "not trashed" read the flag with toBool(true), so a vanished item fails their check instead of
// passing as untouched.
QJsonObject libraryItem(TessarinDriver& app, const QString& fileName)
{
    for (const QJsonValue& value : app.library())
        if (value.toObject().value("originalFilename").toString() == fileName)
            return value.toObject();
    return {};
}

// The "Error: " prefix stays on each line, so a test looking for an exact message has to include
// it.
QStringList consoleErrors(const QJsonObject& state)
{
    QStringList errors;
    for (const QJsonValue& line : state.value("console").toArray())
        if (line.toString().startsWith("Error: "))
            errors << line.toString();
    return errors;
}

// Holds only what differs between the two finders. Names they share, such as lblMsg, btnDelete and
// btnBack, are written out in the tests.
struct FinderCase {
    const char* homeButton;
    const char* screen;
    const char* grid;
    const char* scanText;
    const char* deniedTitle;
};

const FinderCase kPhotos {"btnDuplicateImages", "FindDuplicateImageScreen", "collectionviewDuplicateImages",
                          "Find Duplicate Images.", "Can not access Photos!"};
const FinderCase kVideos {"btnDuplicateVideos", "FindDuplicateVideoScreen", "collectionviewDuplicateVideo",
                          "Find Duplicate Videos.", "Can not access Videos!"};

} // namespace

TEST(DuplicateFinders, EmptyLibraryShowsTheOverlayThenTheMessage)
{
    QTemporaryDir library;
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path()});
    for (const FinderCase& finder : {kPhotos, kVideos}) {
        SCOPED_TRACE(finder.screen);
        // Taken before each finder opens, so the second round does not count the overlay events of
        // the first.
        const double before = lastEventTime(app.state());
        openFinder(app, finder.homeButton, finder.screen);
        const QJsonObject state = app.state();
        const QJsonObject top = state.value("top").toObject();
        const QList<QPair<bool, QString>> hud = hudEvents(state, before);
        // Asserted rather than expected, because the next lines index both entries.
        ASSERT_EQ(hud.size(), 2);
        EXPECT_EQ(hud[0], qMakePair(true, QString(finder.scanText)));
        EXPECT_FALSE(hud[1].first);
        EXPECT_FALSE(state.value("hud").toObject().value("visible").toBool());
        // The defaults here and below are the wrong answers on purpose: a missing label reads as
        // hidden and a missing grid counts -1, so neither can pass as the empty result.
        EXPECT_FALSE(outlet(top, "lblMsg").value("hidden").toBool(true));
        EXPECT_EQ(outlet(top, finder.grid).value("count").toInt(-1), 0);
        EXPECT_FALSE(top.value("navigationBarHidden").toBool(true));
        EXPECT_FALSE(rightButton(top).value("enabled").toBool(true));
        EXPECT_EQ(rightButton(top).value("tint").toString(), "#0000ff");
        EXPECT_TRUE(state.value("alert").isNull());
        // Going back is part of the loop: openFinder() begins by waiting for the home screen.
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    }
}

// Adds nothing to the gtest base; it exists to carry the access status as the parameter.
class AccessNotGranted : public ::testing::TestWithParam<const char*> { };

TEST_P(AccessNotGranted, ShowsTheAlertOfEachWordingAndNeverScans)
{
    const QString status = GetParam();
    QTemporaryDir library;
    // The same drawing is stored twice, so a photo scan would have a pair to list. An empty grid
    // then means that nothing was scanned, not that nothing was found.
    ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(1), library.path() + "/IMG_0001.JPG"));
    ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(1), library.path() + "/IMG_0002.JPG"));
    TessarinDriver app({"--photos-access", status, "--library", library.path()});
    for (const FinderCase& finder : {kPhotos, kVideos}) {
        SCOPED_TRACE(finder.screen);
        const double before = lastEventTime(app.state());
        openFinder(app, finder.homeButton, finder.screen);
        const QJsonObject state = app.state();
        const QJsonObject top = state.value("top").toObject();
        // With the overlay never shown, this check covers the video finder as well, for which the
        // library holds no videos that could fill its grid.
        EXPECT_TRUE(hudEvents(state, before).isEmpty());
        EXPECT_EQ(outlet(top, finder.grid).value("count").toInt(-1), 0);
        // The message for an empty result must stay hidden: without access, the alert is the only
        // thing the person is told.
        EXPECT_TRUE(outlet(top, "lblMsg").value("hidden").toBool(false));
        EXPECT_EQ(state.value("alert").toObject().value("title").toString(), finder.deniedTitle);
        // The alert is answered first and Back tapped after it, which leaves the home screen ready
        // for the next finder.
        ASSERT_TRUE(app.alert("Cancel").value("ok").toBool());
        ASSERT_TRUE(app.tap("btnBack").value("ok").toBool());
    }
}

// Uses the status itself as the test name's suffix, giving names that end in /denied and
// /restricted instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Statuses, AccessNotGranted, ::testing::Values("denied", "restricted"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Three copies of one photo (the original, a smaller recompressed one, a cropped and brightened
// one) and an unrelated photo between them.
class ThreeAlikePhotos : public ::testing::Test {
protected:
    // Each test starts with the scan finished and the results on screen. The files are written
    // before the app is launched, so its library holds all four from the start.
    void SetUp() override
    {
        const QImage original = DuplicateMedia::drawPhoto(101);
        ASSERT_TRUE(DuplicateMedia::writeJpeg(original, path("IMG_0001.JPG")));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(202), path("IMG_0002.JPG")));
        // The smaller copy is also written at quality 0.5, so it differs from the original in
        // compression as well as in pixels.
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(original, DuplicateMedia::Copy::Smaller), path("IMG_0003.JPG"), 0.5));
        ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::nearDuplicate(original, DuplicateMedia::Copy::CroppedBrighter), path("IMG_0004.JPG")));
        app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", library.path()});
        openFinder(*app, kPhotos.homeButton, kPhotos.screen);
    }

    QString path(const QString& name) const { return library.path() + "/" + name; }
    QJsonObject grid() { return outlet(app->top(), kPhotos.grid); }

    // Declared before the driver because members are destroyed in reverse order: the app goes
    // first, then the folder it was reading.
    QTemporaryDir library;
    std::unique_ptr<TessarinDriver> app;
};

TEST_F(ThreeAlikePhotos, ListsEachOnceUnmarkedInTwoColumns)
{
    const QJsonObject top = app->top();
    const QJsonObject photos = outlet(top, kPhotos.grid);
    // Three of the four files: IMG_0002.JPG is the unrelated photo and must be left out.
    ASSERT_EQ(photos.value("count").toInt(), 3);
    const QStringList listed = titles(photos);
    // Compared as sets, because the test does not fix the order of the cells. Together with the
    // count of 3, three distinct names also prove that none is listed twice.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>({"IMG_0001.JPG", "IMG_0003.JPG", "IMG_0004.JPG"}));
    EXPECT_EQ(marks(photos), QStringList({"unselect", "unselect", "unselect"}));
    // The cells are square, and two share what is left of the width after 36: a grid 336 wide
    // would have cells of (336 - 36) * 0.5 = 150.
    const double side = (photos.value("width").toDouble() - 36) * 0.5;
    EXPECT_DOUBLE_EQ(photos.value("itemSize").toArray().at(0).toDouble(), side);
    EXPECT_DOUBLE_EQ(photos.value("itemSize").toArray().at(1).toDouble(), side);
    EXPECT_TRUE(outlet(top, "lblMsg").value("hidden").toBool(false));
    EXPECT_EQ(top.value("title").toString(), "Duplicate Photos");
}

TEST_F(ThreeAlikePhotos, MarkingTogglesAndDrivesTheDeleteButton)
{
    EXPECT_FALSE(rightButton(app->top()).value("enabled").toBool(true));
    ASSERT_TRUE(app->select(kPhotos.grid, 1).value("ok").toBool());
    EXPECT_EQ(marks(grid()), QStringList({"unselect", "select", "unselect"}));
    EXPECT_TRUE(rightButton(app->top()).value("enabled").toBool());
    // Marks cell 2 before cell 1 is unmarked, so at least one mark remains throughout and the
    // button must stay enabled.
    ASSERT_TRUE(app->select(kPhotos.grid, 2).value("ok").toBool());
    ASSERT_TRUE(app->select(kPhotos.grid, 1).value("ok").toBool());
    EXPECT_EQ(marks(grid()), QStringList({"unselect", "unselect", "select"}));
    EXPECT_TRUE(rightButton(app->top()).value("enabled").toBool());
    // Removes the last mark, after which the button has to be disabled again.
    ASSERT_TRUE(app->select(kPhotos.grid, 2).value("ok").toBool());
    EXPECT_EQ(marks(grid()), QStringList({"unselect", "unselect", "unselect"}));
    EXPECT_FALSE(rightButton(app->top()).value("enabled").toBool(true));
}

TEST_F(ThreeAlikePhotos, DecliningKeepsAllListedAndAcceptingMovesTheMarkedToTheTrash)
{
    // Kept as the reference for both halves: positions in this list say which files were marked,
    // and declining must leave the same titles in the same order.
    const QStringList listed = titles(grid());
    ASSERT_EQ(listed.size(), 3);

    // Declined: nothing leaves the library or the grid; the marks are cleared.
    ASSERT_TRUE(app->select(kPhotos.grid, 0).value("ok").toBool());
    ASSERT_TRUE(app->select(kPhotos.grid, 1).value("ok").toBool());
    ASSERT_TRUE(app->tap("btnDelete").value("ok").toBool());
    // The prompt comes up some time after the tap, so the test waits for it before reading its
    // title or answering.
    ASSERT_TRUE(app->waitFor({{"alert", true}}));
    EXPECT_EQ(app->state().value("alert").toObject().value("title").toString(), QString::fromUtf8("Allow “Tessarin” to delete 2 photos?"));
    ASSERT_TRUE(app->alert("Don't Allow").value("ok").toBool());
    ASSERT_TRUE(app->waitForIdle());
    EXPECT_EQ(titles(grid()), listed);
    EXPECT_EQ(marks(grid()), QStringList({"unselect", "unselect", "unselect"}));
    // Declining is reported as an error on the console even though the person chose it; the test
    // only asks that some such line exists.
    EXPECT_FALSE(consoleErrors(app->state()).isEmpty());
    for (const QString& name : listed) {
        EXPECT_TRUE(QFile::exists(path(name))) << name.toStdString();
        EXPECT_FALSE(libraryItem(*app, name).value("trashed").toBool(true)) << name.toStdString();
    }

    // Accepted: the two marked photos go to the Trash and leave the grid; the third stays, unmarked.
    ASSERT_TRUE(app->select(kPhotos.grid, 0).value("ok").toBool());
    // Marks the first and the last cell, so the survivor is the middle one. Removing cells by
    // positions that shift as the grid shrinks would leave the wrong photo.
    ASSERT_TRUE(app->select(kPhotos.grid, 2).value("ok").toBool());
    ASSERT_TRUE(app->tap("btnDelete").value("ok").toBool());
    ASSERT_TRUE(app->waitFor({{"alert", true}}));
    ASSERT_TRUE(app->alert("Delete").value("ok").toBool());
    ASSERT_TRUE(app->waitForIdle());
    EXPECT_EQ(titles(grid()), QStringList({listed[1]}));
    EXPECT_EQ(marks(grid()), QStringList({"unselect"}));
    // The button is expected to be still enabled although the one remaining photo is unmarked. The
    // last part of the test taps it in just that state.
    EXPECT_TRUE(rightButton(app->top()).value("enabled").toBool());
    const QString trash = app->sandbox() + "/Trash";
    for (const QString& name : {listed[0], listed[2]}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QFile::exists(path(name)));
        EXPECT_TRUE(QFile::exists(trash + "/files/" + name));
        // The Trash follows the freedesktop.org layout: the file goes under files/ and a record
        // with the same name plus .trashinfo goes under info/.
        QFile info(trash + "/info/" + name + ".trashinfo");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(info.readAll());
        EXPECT_TRUE(text.contains("[Trash Info]"));
        EXPECT_TRUE(text.contains("Path="));
        EXPECT_TRUE(text.contains("DeletionDate="));
        // A trashed photo is still reported by the library, flagged as trashed rather than
        // dropped.
        EXPECT_TRUE(libraryItem(*app, name).value("trashed").toBool());
    }
    EXPECT_TRUE(QFile::exists(path(listed[1])));
    EXPECT_FALSE(libraryItem(*app, listed[1]).value("trashed").toBool(true));

    // Delete with nothing marked does nothing: no overlay, no prompt.
    const double before = lastEventTime(app->state());
    ASSERT_TRUE(app->tap("btnDelete").value("ok").toBool());
    ASSERT_TRUE(app->waitForIdle());
    const QJsonObject state = app->state();
    // hudEvents() includes its bound, so the 0.001 ms steps past the last event of the deletion
    // above, which would otherwise be counted if it came from the overlay.
    EXPECT_TRUE(hudEvents(state, before + 0.001).isEmpty());
    EXPECT_TRUE(state.value("alert").isNull());
    EXPECT_EQ(titles(grid()), QStringList({listed[1]}));
}

// Writes a JPEG at a path given as bytes (a name that need not be UTF-8); false on failure.
bool writeJpegAt(const QImage& image, const QByteArray& path, QByteArray* written)
{
    // A QString path cannot carry a lone 0xFF byte to the file system, so the JPEG is first made
    // under a plain name and its bytes are then copied with POSIX calls to the raw path.
    QTemporaryDir scratch;
    const QString staged = scratch.path() + "/photo.jpg";
    if (!DuplicateMedia::writeJpeg(image, staged))
        return false;
    QFile in(staged);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    *written = in.readAll();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure too, since the number of bytes written must equal the whole
    // size.
    const bool ok = ::write(fd, written->constData(), std::size_t(written->size())) == written->size();
    // close() stands on the left of && so that the descriptor is closed even when the write
    // failed.
    return ::close(fd) == 0 && ok;
}

// Reads by raw bytes for the same reason writeJpegAt() writes by them. A file that cannot be
// opened gives an empty result, and the test below takes that to mean the file is gone, which
// works because its photos are never empty files.
QByteArray readAt(const QByteArray& path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

// The contents of every file in the Trash's files/.
QSet<QByteArray> trashContents(const QString& trash)
{
    // A set keeps equal contents once, so its size is the number of files only while they differ.
    // The original and its smaller copy do.
    QSet<QByteArray> contents;
    const QByteArray folder = QFile::encodeName(trash + "/files");
    if (DIR* dir = opendir(folder.constData())) {
        // readdir() hands over names as bytes, so the entry with the 0xFF byte is opened by its
        // exact name. Names starting with a dot are skipped, which drops "." and "..".
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                contents.insert(readAt(folder + '/' + entry->d_name));
        closedir(dir);
    }
    return contents;
}

// Two look-alike photos whose names differ in bytes but look the same on screen: one has the
// Latin-1 byte 0xFF, the other the character U+FFFD.
TEST(DuplicatePhotoNames, NamesThatLookTheSameAreEachListedOnceAndEachDeletedAlone)
{
    QTemporaryDir library;
    const QByteArray folder = QFile::encodeName(library.path());
    const QImage original = DuplicateMedia::drawPhoto(303);
    // A hex escape in C++ runs on for as long as hex digits follow. The dot after \xff ends it
    // here, as it does after \xbd below.
    const QByteArray latin = folder + "/pic_\xff.JPG";
    const QByteArray lookAlike = folder + "/pic_\xef\xbf\xbd.JPG";
    QByteArray latinBytes, lookAlikeBytes;
    ASSERT_TRUE(writeJpegAt(original, latin, &latinBytes));
    ASSERT_TRUE(writeJpegAt(DuplicateMedia::nearDuplicate(original, DuplicateMedia::Copy::Smaller), lookAlike, &lookAlikeBytes));
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path()});
    openFinder(app, kPhotos.homeButton, kPhotos.screen);
    // The byte 0xFF is not valid UTF-8 and is shown as U+FFFD, the character the other file really
    // has in its name. Both titles therefore read the same.
    const QString shown = QString::fromUtf8("pic_\xef\xbf\xbd.JPG");
    ASSERT_EQ(titles(outlet(app.top(), kPhotos.grid)), QStringList({shown, shown}));

    const QString trash = app.sandbox() + "/Trash";
    // Each round deletes whatever is in cell 0, so the grid goes from 2 to 1 to 0 and the Trash
    // from 0 to 1 to 2.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.select(kPhotos.grid, 0).value("ok").toBool());
        ASSERT_TRUE(app.tap("btnDelete").value("ok").toBool());
        ASSERT_TRUE(app.waitFor({{"alert", true}}));
        ASSERT_TRUE(app.alert("Delete").value("ok").toBool());
        ASSERT_TRUE(app.waitForIdle());
        // Exactly one more file left the folder, and the Trash holds exactly the files that left.
        const QSet<QByteArray> trashed = trashContents(trash);
        ASSERT_EQ(trashed.size(), round);
        QSet<QByteArray> gone;
        // The titles cannot tell which file cell 0 stood for, so the missing one is found by
        // looking in the folder. Its known contents must then match what lies in the Trash.
        if (readAt(latin).isEmpty())
            gone.insert(latinBytes);
        if (readAt(lookAlike).isEmpty())
            gone.insert(lookAlikeBytes);
        // Fails if one file left the folder while the other's contents reached the Trash, or if a
        // single deletion took both.
        EXPECT_EQ(gone, trashed);
        EXPECT_EQ(outlet(app.top(), kPhotos.grid).value("count").toInt(), 2 - round);
    }
}

// Two identical photos are listed; another program then replaces one of them with a different
// photo. Deleting both takes the one that is still as listed and leaves the new photo alone.
TEST(DuplicatePhotoChanges, AFileReplacedAfterTheScanIsNotDeletedAndThePersonIsTold)
{
    QTemporaryDir library;
    const QImage original = DuplicateMedia::drawPhoto(404);
    // Two folders allow two files with the same name, so only their paths tell them apart.
    QDir().mkpath(library.path() + "/a");
    QDir().mkpath(library.path() + "/b");
    ASSERT_TRUE(DuplicateMedia::writeJpeg(original, library.path() + "/a/IMG_1.JPG"));
    ASSERT_TRUE(DuplicateMedia::writeJpeg(original, library.path() + "/b/IMG_1.JPG"));
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path()});
    openFinder(app, kPhotos.homeButton, kPhotos.screen);
    ASSERT_EQ(outlet(app.top(), kPhotos.grid).value("count").toInt(), 2);

    // The new photo is written in full under another name and then renamed over the listed one.
    // The rename swaps the file in one step, so the app cannot meet a half-written JPEG at the
    // listed path.
    ASSERT_TRUE(DuplicateMedia::writeJpeg(DuplicateMedia::drawPhoto(505), library.path() + "/new.tmp"));
    ASSERT_EQ(::rename(QFile::encodeName(library.path() + "/new.tmp").constData(), QFile::encodeName(library.path() + "/b/IMG_1.JPG").constData()), 0);
    // Read after the swap and before the deletion, to show at the end that the new photo was left
    // byte for byte as it was.
    const QByteArray replaced = readAt(QFile::encodeName(library.path() + "/b/IMG_1.JPG"));

    ASSERT_TRUE(app.select(kPhotos.grid, 0).value("ok").toBool());
    ASSERT_TRUE(app.select(kPhotos.grid, 1).value("ok").toBool());
    // Taken after both marks are set, so only overlay events from the deletion onwards are
    // searched for the message.
    const double before = lastEventTime(app.state());
    ASSERT_TRUE(app.tap("btnDelete").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}));
    ASSERT_TRUE(app.alert("Delete").value("ok").toBool());
    const QString told = "1 item was moved to the Trash. 1 item was not deleted: \u201CIMG_1.JPG\u201D (its file changed after it was listed).";
    // Waits for the message itself before waiting for idle. The event log checked below keeps it
    // even if the overlay has gone by then.
    ASSERT_TRUE(app.waitFor({{"hudText", told}}));
    ASSERT_TRUE(app.waitForIdle());
    const QJsonObject state = app.state();
    EXPECT_TRUE(hudEvents(state, before).contains(qMakePair(true, told)));
    EXPECT_TRUE(consoleErrors(state).contains("Error: " + told));
    // The unchanged file is still deleted: one refused item does not call off the rest.
    EXPECT_FALSE(QFile::exists(library.path() + "/a/IMG_1.JPG"));
    EXPECT_EQ(readAt(QFile::encodeName(library.path() + "/b/IMG_1.JPG")), replaced);
    // The one left stays listed, its mark cleared.
    const QJsonObject grid = outlet(state.value("top").toObject(), kPhotos.grid);
    EXPECT_EQ(grid.value("count").toInt(), 1);
    EXPECT_EQ(marks(grid), QStringList({"unselect"}));
}

TEST_F(ThreeAlikePhotos, CellsShowTheirGroupAndSizeAndMarkAllButBestKeepsTheLargest)
{
    const QJsonObject photos = grid();
    ASSERT_EQ(photos.value("count").toInt(), 3);
    // All three belong to one set of look-alikes and so carry the same group number.
    EXPECT_EQ(cellTexts(photos, "lblGroup", "text"), QStringList({"1", "1", "1"}));
    const QStringList listed = titles(photos);
    const QStringList sizes = cellTexts(photos, "lblSize", "text");
    ASSERT_EQ(sizes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The last branch is IMG_0004.JPG, the cropped copy. By pixels the three rank 640 × 480 =
        // 307200, 602 × 452 = 272104 and 480 × 360 = 172800, so the original is the one to keep.
        const QString expectedPixels = listed[i] == "IMG_0001.JPG" ? "640 × 480 · " : listed[i] == "IMG_0003.JPG" ? "480 × 360 · " : "602 × 452 · ";
        EXPECT_TRUE(sizes[i].startsWith(expectedPixels)) << listed[i].toStdString() << ": " << sizes[i].toStdString();
        // Only the unit is checked, as the number depends on how the JPEG encoder packs each
        // image.
        EXPECT_TRUE(sizes[i].endsWith(" KB")) << sizes[i].toStdString();
    }

    // Every copy but the original (the most pixels) is marked; the marks stay editable.
    ASSERT_TRUE(app->tap("btnMarkCopies").value("ok").toBool());
    // Built from the listed names because the original may be in any cell.
    QStringList expected;
    for (const QString& name : listed)
        expected << (name == "IMG_0001.JPG" ? "unselect" : "select");
    EXPECT_EQ(marks(grid()), expected);
    EXPECT_TRUE(rightButton(app->top()).value("enabled").toBool());
    const int original = int(listed.indexOf("IMG_0001.JPG"));
    // Picks the first cell that is not the original: cell 1 if the original is in cell 0,
    // otherwise cell 0.
    const int copy = original == 0 ? 1 : 0;
    ASSERT_TRUE(app->select(kPhotos.grid, copy).value("ok").toBool());
    expected[copy] = "unselect";
    EXPECT_EQ(marks(grid()), expected);
    // Pressed again it marks exactly the copies once more.
    ASSERT_TRUE(app->tap("btnMarkCopies").value("ok").toBool());
    // The button sets marks rather than toggling them: the copy unmarked by hand is marked again,
    // while the other, still marked, stays so.
    expected[copy] = "select";
    EXPECT_EQ(marks(grid()), expected);
}

// The fixture has already made the first scan, so reopening the finder in the same run of the app
// makes the second.
TEST_F(ThreeAlikePhotos, ARepeatScanReadsNoUnchangedFileAndListsTheSame)
{
    const QStringList listed = titles(grid());
    ASSERT_TRUE(app->tap("btnBack").value("ok").toBool());
    openFinder(*app, kPhotos.homeButton, kPhotos.screen);
    EXPECT_EQ(titles(grid()), listed);
    const QJsonArray console = app->state().value("console").toArray();
    QStringList scans;
    for (const QJsonValue& line : console)
        if (line.toString().startsWith("Duplicate scan: "))
            scans << line.toString();
    // Both summaries are indexed below, so there must be exactly one for each opening of the
    // finder.
    ASSERT_EQ(scans.size(), 2);
    EXPECT_TRUE(scans[0].contains("4 items, 4 read, 0 from the index")) << scans[0].toStdString();
    // All four files come from the index, including the unrelated photo that is never listed.
    EXPECT_TRUE(scans[1].contains("4 items, 0 read, 4 from the index")) << scans[1].toStdString();
}

TEST(DuplicateVideos, ListsCopiesByTheirWholeLengthNotByASharedBlackOpening)
{
    QTemporaryDir library;
    const QString f = library.path();
    QString error;
    ASSERT_TRUE(DuplicateMedia::writeSlideshow(f + "/Original.mp4", {61, 62}, 2, 1, QSize(320, 240), f, &error)) << error.toStdString();
    // The filter halves each side of the 320 × 240 original, so the copy differs in size and
    // encoding but shows the same pictures for the same time.
    ASSERT_TRUE(DuplicateMedia::writeClipCopy(f + "/Original.mp4", f + "/Smaller.mp4", {"-vf", "scale=160:120"}, &error)) << error.toStdString();
    // Made with the same arguments as Original.mp4 apart from the two seeds, so a match by length,
    // frame size or the parts common to both slideshows would wrongly list it.
    ASSERT_TRUE(DuplicateMedia::writeSlideshow(f + "/Other.mp4", {71, 72}, 2, 1, QSize(320, 240), f, &error)) << error.toStdString();
    // The slideshow stills are written into the library folder itself and are removed before
    // launch, leaving only videos there.
    for (const QString& still : QDir(f).entryList({"*.png"}))
        QFile::remove(f + "/" + still);
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path()});
    openFinder(app, kVideos.homeButton, kVideos.screen);

    QJsonObject videos = outlet(app.top(), kVideos.grid);
    ASSERT_EQ(videos.value("count").toInt(), 2);
    const QStringList listed = titles(videos);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>({"Original.mp4", "Smaller.mp4"}));
    EXPECT_EQ(marks(videos), QStringList({"unselect", "unselect"}));
    EXPECT_EQ(cellTexts(videos, "lblGroup", "text"), QStringList({"1", "1"}));
    for (const QJsonValue& cell : videos.value("cells").toArray()) {
        EXPECT_FALSE(cell.toObject().contains("lblTime")); // no duration shown
        // Each cell must carry a picture, so the still of the video has been produced and not just
        // its title.
        EXPECT_EQ(cell.toObject().value("ivImage").toObject().value("image").toObject().isEmpty(), false);
    }

    // Deleting one through the MOV form of its URL.
    ASSERT_TRUE(app.select(kVideos.grid, 0).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnDelete").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}));
    // A single item has its own wording, "this video", where several are given as a number.
    EXPECT_EQ(app.state().value("alert").toObject().value("title").toString(), QString::fromUtf8("Allow “Tessarin” to delete this video?"));
    ASSERT_TRUE(app.alert("Delete").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    videos = outlet(app.top(), kVideos.grid);
    EXPECT_EQ(titles(videos), QStringList({listed[1]}));
    EXPECT_TRUE(QFile::exists(app.sandbox() + "/Trash/files/" + listed[0]));
    EXPECT_TRUE(libraryItem(app, listed[0]).value("trashed").toBool());
}

// A library whose scan takes a few seconds: copies of a clip of one long key frame interval,
// each sampled over its whole length.
class SlowScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString first = library.path() + "/CLIP_0000.mp4";
        QString error;
        ASSERT_TRUE(DuplicateMedia::writeClip(first, "testsrc=size=320x240:rate=10", 10, &error)) << error.toStdString();
        // Starts at 1 because CLIP_0000.mp4 is already there. The number is padded to four digits,
        // so 1 gives CLIP_0001.mp4 and 15 gives CLIP_0015.mp4.
        for (int i = 1; i < kCopies; ++i)
            ASSERT_TRUE(QFile::copy(first, library.path() + QStringLiteral("/CLIP_%1.mp4").arg(i, 4, 10, QLatin1Char('0'))));
        app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", library.path()});
        ASSERT_TRUE(app->waitForTop("HomeScreen"));
        // Opens the finder by hand, because openFinder() waits for the scan to end and these tests
        // have to look at the app while it runs.
        ASSERT_TRUE(app->tap(kVideos.homeButton).value("ok").toBool());
        ASSERT_TRUE(app->waitForTop(kVideos.screen));
    }

    // The overlay while the scan runs: its progress values as seen, until it offers Cancel
    // (`untilCancellable`) or goes.
    QList<double> watchProgress(bool untilCancellable)
    {
        QList<double> seen;
        // A bound on the number of polls keeps the test from hanging if the overlay never appears
        // or never goes.
        for (int i = 0; i < 3000; ++i) {
            const QJsonObject hud = app->state(0, 0).value("hud").toObject();
            if (!hud.value("visible").toBool()) {
                // A hidden overlay means two things: before any progress was seen the scan has not
                // shown itself yet and polling goes on; afterwards the scan is over.
                if (!seen.isEmpty())
                    break;
                continue;
            }
            EXPECT_EQ(hud.value("text").toString(), kVideos.scanText);
            // Only changes are kept, so polls that read 0, 0, 0.1, 0.1 give 0, 0.1. Without this
            // the check for strictly rising values would fail on repeats.
            if (hud.contains("progress") && (seen.isEmpty() || seen.last() != hud.value("progress").toDouble()))
                seen << hud.value("progress").toDouble();
            // Also waits for progress above 0, so that the cancel lands in a scan that has begun
            // its work.
            if (untilCancellable && hud.value("cancellable").toBool() && !seen.isEmpty() && seen.last() > 0)
                break;
        }
        return seen;
    }

    // Counts the first clip too, so it is the number of files in the library and, as all are
    // identical, of cells in the finished grid.
    static constexpr int kCopies = 16;
    QTemporaryDir library;
    std::unique_ptr<TessarinDriver> app;
};

TEST_F(SlowScan, TheAppAnswersDuringTheScanWithRisingProgress)
{
    const QList<double> seen = watchProgress(false);
    // A build that does not report progress is skipped, not failed, since the values this test
    // compares are then not there to read.
    if (seen.isEmpty() && !app->state(0, 0).value("hud").toObject().contains("progress"))
        GTEST_SKIP() << "this build's automation does not report the overlay's progress";
    if (seen.size() < 3)
        for (const QJsonValue& line : app->state(0, 0).value("console").toArray())
            fprintf(stderr, "console: %s\n", qPrintable(line.toString()));
    ASSERT_GE(seen.size(), 3) << "the state was not answered while the scan ran: " << QStringList([&] { QStringList l; for (double v : seen) l << QString::number(v); return l; }()).join(" ").toStdString();
    for (int i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_GE(seen.first(), 0.0);
    // The second value is below 1, so at least one value after the first was seen with the scan
    // still unfinished.
    EXPECT_LT(seen[1], 1.0);
    ASSERT_TRUE(app->waitForIdle(120));
    EXPECT_EQ(outlet(app->top(), kVideos.grid).value("count").toInt(), kCopies);
}

TEST_F(SlowScan, CancelGoesBackListingAndDeletingNothing)
{
    const QList<double> seen = watchProgress(true);
    const QJsonObject reply = app->send({{"cmd", "hud"}, {"action", "cancel"}});
    // Checked before the assertion on "ok", so that a build without this command skips the test
    // instead of failing it.
    if (reply.value("error").toString().startsWith("unknown command"))
        GTEST_SKIP() << "this build's automation cannot tap the overlay's Cancel";
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
    ASSERT_FALSE(seen.isEmpty());
    // The last progress seen was short of the end, so there was still scanning left to cancel.
    EXPECT_LT(seen.last(), 1.0);
    // No Back is tapped here: the cancel itself has to return to the home screen.
    ASSERT_TRUE(app->waitForTop("HomeScreen"));
    ASSERT_TRUE(app->waitForIdle(60));
    const QJsonObject state = app->state();
    EXPECT_FALSE(state.value("hud").toObject().value("visible").toBool(true));
    EXPECT_TRUE(state.value("alert").isNull());
    EXPECT_EQ(QDir(library.path()).entryList({"*.mp4"}, QDir::Files).size(), kCopies);
    for (const QJsonValue& item : app->library())
        EXPECT_FALSE(item.toObject().value("trashed").toBool(true));
    // The summary line is the one the repeat-scan test reads after finished scans. Its absence
    // shows that the scan stopped instead of running on behind the home screen.
    bool listed = false;
    for (const QJsonValue& line : state.value("console").toArray())
        listed = listed || line.toString().startsWith("Duplicate scan: ");
    EXPECT_FALSE(listed) << "the cancelled scan went on to its end";
}

namespace {

bool markCopiesEnabled(const QJsonObject& top)
{
    for (const QJsonValue& button : top.value("buttons").toArray())
        if (button.toObject().value("action").toString() == "btnMarkCopies")
            return button.toObject().value("enabled").toBool();
    // A missing button is reported as a failure of its own, because the plain false returned next
    // would satisfy a test that expects the button to be disabled.
    ADD_FAILURE() << "no btnMarkCopies button";
    return false;
}

} // namespace

// A clip cut out of a longer video is listed with it, says where it sits, and is the one marked;
// once either is gone there is nothing left to mark.
TEST(DuplicateVideos, AClipCutFromALongerVideoShowsWhereItSitsAndItsSourceIsKept)
{
    QTemporaryDir library;
    const QString f = library.path();
    QString error;
    QList<DuplicateMedia::Stretch> scenes;
    // Eight scenes with seeds 81 to 88 at 2.5 each make 20 in all, which leaves footage both
    // before and after the stretch cut out below.
    for (std::uint32_t seed = 81; seed < 89; ++seed)
        scenes.push_back({seed, 2.5, {}});
    ASSERT_TRUE(DuplicateMedia::writeMovingClip(f + "/VID_0042.MP4", scenes, QSize(320, 240), f, &error)) << error.toStdString();
    // Takes 5.4 seconds starting at 7.3, so the clip covers 7.3 to 12.7 of its source and both
    // cuts fall inside scenes rather than between them.
    ASSERT_TRUE(DuplicateMedia::writeClipCopy(f + "/VID_0042.MP4", f + "/Clip.mp4", {"-ss", "7.3", "-t", "5.4"}, &error)) << error.toStdString();
    ASSERT_TRUE(DuplicateMedia::writeMovingClip(f + "/Other.mp4", {{91, 3, {}}, {92, 3, {}}}, QSize(320, 240), f, &error)) << error.toStdString();
    for (const QString& still : QDir(f).entryList({"*.png"}))
        QFile::remove(f + "/" + still);
    TessarinDriver app({"--photos-access", "authorized", "--library", library.path()});
    openFinder(app, kVideos.homeButton, kVideos.screen);

    QJsonObject videos = outlet(app.top(), kVideos.grid);
    ASSERT_EQ(videos.value("count").toInt(), 2);
    const QStringList listed = titles(videos);
    ASSERT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>({"VID_0042.MP4", "Clip.mp4"}));
    // With two cells the index is 0 or 1, so 1 - clip is the position of the source.
    const int clip = int(listed.indexOf("Clip.mp4"));
    const QStringList places = cellTexts(videos, "lblPlace", "text");
    // The ends 7.3 and 12.7 appear as 0:07 and 0:13, each rounded to the nearest second; cutting
    // off the fraction would give 0:12.
    EXPECT_EQ(places[clip], QString::fromUtf8("0:07\u20130:13 of VID_0042.MP4"));
    // Only the clip names a place; the longer video is the one referred to and has none.
    EXPECT_TRUE(places[1 - clip].isEmpty());
    EXPECT_TRUE(markCopiesEnabled(app.top()));

    ASSERT_TRUE(app.tap("btnMarkCopies").value("ok").toBool());
    QStringList expected {"unselect", "unselect"};
    expected[clip] = "select";
    EXPECT_EQ(marks(outlet(app.top(), kVideos.grid)), expected);

    // Deletes through the marks the button set, without selecting a cell by hand, so what is
    // removed is exactly what was offered.
    ASSERT_TRUE(app.tap("btnDelete").value("ok").toBool());
    ASSERT_TRUE(app.waitFor({{"alert", true}}));
    ASSERT_TRUE(app.alert("Delete").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle());
    EXPECT_FALSE(QFile::exists(f + "/Clip.mp4"));
    EXPECT_TRUE(QFile::exists(f + "/VID_0042.MP4"));
    // The source stays listed after its only partner has gone, but as a group of one it offers no
    // copy to mark, hence the disabled button.
    EXPECT_EQ(outlet(app.top(), kVideos.grid).value("count").toInt(), 1);
    EXPECT_FALSE(markCopiesEnabled(app.top()));
}
