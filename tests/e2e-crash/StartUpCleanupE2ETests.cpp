// What the app removes when it starts: the part files of its own unfinished writes, of exactly
// the form it makes and only in the folders it writes into, and what an interrupted move to the
// Trash left there. Everything else (a person's photo whose name holds the marker, files of
// that form in their own folders, another program's Trash entries) stays.
#include "CrashMedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ctime>
#include <unistd.h>
#include <utime.h>

using namespace crash;

namespace {

// Writes `data` at `path` (folders made), dated a minute ago: before this start.
void plant(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
    file.close();
    const utimbuf earlier {std::time(nullptr) - 60, std::time(nullptr) - 60};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &earlier), 0);
}

TEST(StartUpCleanup, RemovesOnlyItsOwnLeftoversInItsOwnFolders)
{
    QTemporaryDir sandboxDir, libraryDir;
    ASSERT_TRUE(sandboxDir.isValid() && libraryDir.isValid());
    const QString sandbox = sandboxDir.path();
    const QString library = libraryDir.path();
    const QString trash = QDir(sandbox).filePath("Trash");
    writeJpeg(QDir(library).filePath("holiday.tessarin-part-2.jpg"), 64, 48, 1);
    writeJpeg(QDir(library).filePath("IMG_1.jpg"), 64, 48, 2);
    struct Entry {
        const char* row;
        QString path;
        bool goes;
    };
    const Entry entries[] = {
        {.row = "ours, in the folder new items are saved into", .path = library + "/Tessarin/.tessarin-part-00000000000000b1", .goes = true},
        {.row = "ours, in the documents folder", .path = sandbox + "/Documents/.tessarin-part-00000000000000b2.mp4", .goes = true},
        {.row = "ours, in the cache", .path = sandbox + "/Caches/thumbs/.tessarin-part-00000000000000b3", .goes = true},
        {.row = "ours, a copy on its way into the Trash", .path = trash + "/files/.tessarin-part-00000000000000b4", .goes = true},
        {.row = "of our form, in a folder of the person's", .path = library + "/Albums/.tessarin-part-00000000000000c1", .goes = false},
        {.row = "of our form, at the library's top", .path = library + "/.tessarin-part-00000000000000c2", .goes = false},
        {.row = "marker inside a hidden name", .path = library + "/Tessarin/.IMG_2.jpg.tessarin-part-x", .goes = false},
        {.row = "marker inside a name in the documents", .path = sandbox + "/Documents/clip.tessarin-part-3.mp4", .goes = false},
        {.row = "another program's lone .trashinfo", .path = trash + "/info/other.jpg.trashinfo", .goes = false},
    };
    for (const Entry& e : entries)
        plant(e.path, "leftover");
    // A move interrupted after it claimed its Trash name, before the file arrived.
    const QString journal = trash + "/info/.tessarin-part-00000000000000e1";
    plant(journal, "[Trash Info]\nPath=/somewhere/lone.jpg\n");
    ASSERT_EQ(::link(QFile::encodeName(journal).constData(), QFile::encodeName(trash + "/info/lone.jpg.trashinfo").constData()), 0);

    auto app = launch(sandbox, library);
    ASSERT_TRUE(app->isRunning());
    ASSERT_TRUE(app->waitForIdle(120));
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(e.path), !e.goes) << e.row;
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_FALSE(QFileInfo::exists(trash + "/info/lone.jpg.trashinfo"));
    // The person's photo is still there and listed.
    EXPECT_TRUE(listedPaths(*app).contains(QDir(library).filePath("holiday.tessarin-part-2.jpg")));
    app->quit();
}

} // namespace
