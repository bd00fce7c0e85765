// Crash-safe writes: complete files or none under the final name, no part files left behind,
// existing files untouched by a failed write, and clean-up of part files from earlier runs.
#include "platform/foundation/AtomicFile.h"
#include "common/RestrictedFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// A file that cannot be opened reads as empty, so only a comparison with non-empty data also
// proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT macros need a void function and leave only this helper when they fail; the calling test
// is marked as failed but runs on.
void writePlain(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Every entry of `folder`, hidden ones included, sorted.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets access and modification time alike, in whole seconds, so a test can give a file any age
// without waiting.
void setMtime(const QString& path, std::time_t when)
{
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST(AtomicFile, PartNamesAreShortHiddenSiblingsOfOneExactForm)
{
    // 251 letters and ".mp4" make 255 characters, the usual limit for one file name. A part name
    // built by adding to such a name would be too long to create.
    const QString longName = QString(251, QLatin1Char('v')) + ".mp4";
    for (const QString& finalPath : {QStringLiteral("/some/folder/Video_12.mp4"), "/some/folder/" + longName}) {
        SCOPED_TRACE(finalPath.size());
        const QString a = AtomicFile::partPathFor(finalPath);
        const QString b = AtomicFile::partPathFor(finalPath);
        // Two writers of the same final path must not share a part file.
        EXPECT_NE(a, b);
        for (const QString& part : {a, b}) {
            EXPECT_TRUE(part.startsWith("/some/folder/.tessarin-part-")) << part.toStdString();
            // ".tessarin-part-" has 15 characters and the tail 16, which makes 31 whatever the
            // length of the final name.
            EXPECT_EQ(QFileInfo(part).fileName().size(), 31) << part.toStdString();
            EXPECT_TRUE(AtomicFile::isPartName(part));
        }
    }
}

TEST(AtomicFile, OnlyNamesOfTheExactPartFormArePartFiles)
{
    // The accepted form is the fixed prefix, exactly 16 lower-case hex digits and at most one
    // short extension. Clean-up deletes files by this test, so each near miss in the table stands
    // for a file that would be lost if the match were looser.
    struct Case {
        const char* row;
        const char* name;
        bool part;
    } cases[] = {
        {.row = "ours", .name = ".tessarin-part-0123456789abcdef", .part = true},
        {.row = "ours with an extension", .name = ".tessarin-part-0123456789abcdef.mp4", .part = true},
        {.row = "in a path", .name = "/a/b/.tessarin-part-ffffffffffffffff", .part = true},
        {.row = "a person's photo with the marker inside", .name = "holiday.tessarin-part-2.jpg", .part = false},
        {.row = "hidden, marker inside", .name = ".IMG_1.jpg.tessarin-part-abc", .part = false},
        {.row = "no leading dot", .name = "tessarin-part-0123456789abcdef", .part = false},
        {.row = "marker only", .name = ".tessarin-part-", .part = false},
        {.row = "tail too short", .name = ".tessarin-part-0123456789abcde", .part = false},
        {.row = "tail too long", .name = ".tessarin-part-0123456789abcdef0", .part = false},
        {.row = "upper-case tail", .name = ".tessarin-part-0123456789ABCDEF", .part = false},
        {.row = "not hex", .name = ".tessarin-part-0123456789abcdeg", .part = false},
        {.row = "empty extension", .name = ".tessarin-part-0123456789abcdef.", .part = false},
        {.row = "extension too long", .name = ".tessarin-part-0123456789abcdef.abcdefghijklmnopq", .part = false},
        {.row = "two extensions", .name = ".tessarin-part-0123456789abcdef.jpg.jpg", .part = false},
        {.row = "something after the tail", .name = ".tessarin-part-0123456789abcdef copy", .part = false},
        {.row = "folder named like one", .name = ".tessarin-part-0123456789abcdef/photo.jpg", .part = false},
        {.row = "plain photo", .name = "IMG_1.jpg", .part = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(AtomicFile::isPartName(QString::fromUtf8(c.name)), c.part) << c.name;
        const QByteArray bytes(c.name);
        // isPartFileName() takes the bare name as bytes, so the folder is cut off first. Without a
        // slash lastIndexOf() gives -1, and -1 + 1 = 0 keeps the whole name. `bytes` is a named
        // variable because the view only points into it.
        EXPECT_EQ(AtomicFile::isPartFileName(QByteArrayView(bytes).sliced(bytes.lastIndexOf('/') + 1)), c.part) << c.name;
    }
}

TEST(AtomicFile, WritesFilesWithNamesOfTheLongestLegalLength)
{
    QTemporaryDir dir;
    const long nameMax = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    // pathconf() returns -1 when it has no limit to give, which stops the test here. The limit
    // must also leave room for the 31 characters of a part name.
    ASSERT_GT(nameMax, 32);
    struct Case {
        const char* row;
        int length;
    } cases[] = {
        {.row = "short", .length = 8},
        {.row = "224 bytes", .length = 224},
        {.row = "227 bytes", .length = 227},
        {.row = "the longest", .length = int(nameMax)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The length includes the four characters of ".mp4": 8 gives "nnnn.mp4".
        const QString name = QString(c.length - 4, QLatin1Char('n')) + ".mp4";
        QString error;
        ASSERT_TRUE(AtomicFile::writeFile(dir.filePath(name), "movie", &error)) << error.toStdString();
        EXPECT_EQ(readAll(dir.filePath(name)), "movie");
        // Five characters are dropped and the five of "copy-" added, so the second name is as long
        // as the first: "nnnn.mp4" becomes "copy-mp4".
        AtomicFile::PartFile part(dir.filePath("copy-" + name.mid(5)));
        // The chain stops at the first step that fails, so `error` holds the reason of that step.
        ASSERT_TRUE(part.open(&error) && part.write("copy", &error) && part.commit(AtomicFile::Existing::Keep, &error)) << error.toStdString();
        // The written file and its copy. entries() lists hidden names too, so a part file left
        // behind would make it three.
        EXPECT_EQ(entries(dir.path()).size(), 2);
        // removeRecursively() deletes the folder itself as well, so it is made again for the next
        // length.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
}

TEST(AtomicFile, WriteFileCreatesAndReplacesLeavingNoPartFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QString error;
    ASSERT_TRUE(AtomicFile::writeFile(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), "first");
    ASSERT_TRUE(AtomicFile::writeFile(path, QByteArray(300000, 'z'), &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray(300000, 'z'));
    // Going from 300000 bytes to none shows that nothing of the longer old content survives. A
    // missing file would also report size 0; the list of entries below proves that it is there.
    ASSERT_TRUE(AtomicFile::writeFile(path, QByteArray(), &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(entries(dir.path()), QStringList{"settings.json"});
}

TEST(AtomicFile, KeepNeverReplacesAndLetsTheCallerPickAnotherName)
{
    QTemporaryDir dir;
    const QString taken = dir.filePath("IMG.jpg");
    writePlain(taken, "original");
    AtomicFile::PartFile part(taken);
    QString error;
    ASSERT_TRUE(part.open(&error)) << error.toStdString();
    ASSERT_TRUE(part.write("new picture", &error));
    bool exists = false;
    // A taken name is told apart from other failures through `exists`. The part file stays on disk
    // after this refusal, so the caller can choose another name without writing the data again.
    EXPECT_FALSE(part.commit(AtomicFile::Existing::Keep, &error, &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(readAll(taken), "original");
    EXPECT_TRUE(QFileInfo::exists(part.partPath()));

    // Only the destination changes; the second commit moves the bytes already written. `exists` is
    // still true from the first attempt, so the check after it also shows that a successful commit
    // resets it.
    part.setFinalPath(dir.filePath("IMG_2.jpg"));
    ASSERT_TRUE(part.commit(AtomicFile::Existing::Keep, &error, &exists)) << error.toStdString();
    EXPECT_FALSE(exists);
    EXPECT_EQ(readAll(dir.filePath("IMG_2.jpg")), "new picture");
    EXPECT_EQ(readAll(taken), "original");
    EXPECT_EQ(entries(dir.path()), (QStringList{"IMG.jpg", "IMG_2.jpg"}));
}

TEST(AtomicFile, AnUncommittedPartFileVanishesWithItsOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Video_1.mp4");
    QString partPath;
    {
        // The inner block ends the life of `part` without a commit, and its destructor has to
        // remove the file before the folder is listed.
        AtomicFile::PartFile part(path);
        QString error;
        ASSERT_TRUE(part.open(&error));
        ASSERT_TRUE(part.write(QByteArray(1000, 'v'), &error));
        partPath = part.partPath();
        EXPECT_TRUE(QFileInfo::exists(partPath));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(entries(dir.path()), QStringList());
}

TEST(AtomicFile, CommitOfAWrittenPartPathMovesItOrRemovesIt)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.mp4");
    QString error;
    // Here the part file is written by other means than PartFile, and the static commit() takes
    // over from its path alone.
    const QString part = AtomicFile::partPathFor(target);
    writePlain(part, "movie");
    ASSERT_TRUE(AtomicFile::commit(part, target, AtomicFile::Existing::Keep, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), "movie");

    // Into a folder that is gone: the part file goes too, and the reason is given.
    const QString lost = AtomicFile::partPathFor(target);
    writePlain(lost, "other");
    EXPECT_FALSE(AtomicFile::commit(lost, dir.filePath("missing/out.mp4"), AtomicFile::Existing::Replace, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entries(dir.path()), QStringList{"out.mp4"});
}

TEST(AtomicFile, FailedWritesKeepTheOldFileAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AtomicFile::writeFile(dir.filePath("no/such/folder/a.json"), "x", &error));
    // The part file is made next to the final file, so a missing folder fails at creation, before
    // any data is written.
    EXPECT_TRUE(error.contains("cannot create")) << error.toStdString();

    const QString folder = dir.filePath("locked");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("a.json");
    // The file has to be there before the folder is locked, since a read-only folder takes no new
    // entries. The same rule stops the replacement, which needs a part file beside a.json.
    writePlain(path, "kept");
    {
        // The guard lives only in this block, so the content and the listing are checked after it
        // is gone.
        testsupport::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.ok());
        // Drops the text of the first failure, which would otherwise satisfy the check for a
        // reason below.
        error.clear();
        EXPECT_FALSE(AtomicFile::writeFile(path, "replacement", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readAll(path), "kept");
    EXPECT_EQ(entries(folder), QStringList{"a.json"});
}

TEST(AtomicFile, FullDiskFailsCleanly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("small");
    testsupport::FullFolder full(folder, 256 * 1024);
    if (!full.available())
        GTEST_SKIP() << "a full disk needs a tmpfs mount, which needs root";
    const QString path = QDir(folder).filePath("settings.json");
    QString error;
    ASSERT_TRUE(AtomicFile::writeFile(path, "small and old", &error)) << error.toStdString();
    // 16 KiB stay free, so the 200 KiB written next cannot fit, while the old settings are already
    // stored. The write runs out of space part of the way, and its part file must go as well.
    full.fillLeaving(16 * 1024);
    EXPECT_FALSE(AtomicFile::writeFile(path, QByteArray(200 * 1024, 'n'), &error));
    EXPECT_TRUE(error.contains("No space left")) << error.toStdString();
    EXPECT_EQ(readAll(path), "small and old");
    EXPECT_EQ(entries(folder), (QStringList{"filler.bin", "settings.json"}));
}

TEST(AtomicFile, LeftoversFromEarlierRunsAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    const std::time_t started = std::time(nullptr);
    const std::time_t earlier = started - 3600;
    QDir root(dir.path());
    root.mkpath("sub/deeper");
    // `goneAtTop` is what the first pass, without subfolders, must remove; `goneWhenRecursive` is
    // the state after both passes. A file goes only when its name has the exact form and it is
    // older than the start of the run.
    struct Entry {
        const char* path;
        bool old;
        bool goneWhenRecursive;
        bool goneAtTop;
    } table[] = {
        {".tessarin-part-0000000000000001", true, true, true},
        {"sub/.tessarin-part-0000000000000002.mp4", true, true, false},
        {"sub/deeper/.tessarin-part-0000000000000003", true, true, false},
        {".tessarin-part-0000000000000004", false, false, false},   // this run's own write
        {"photo.jpg", true, false, false},
        {".hidden.jpg", true, false, false},
        {"sub/clip.tessarin-partial.mp4", true, false, false},
        {"holiday.tessarin-part-2.jpg", true, false, false},        // a person's photo
        {"sub/.IMG_1.jpg.tessarin-part-abc", true, false, false},   // not of our exact form
    };
    for (const Entry& e : table) {
        writePlain(root.filePath(e.path), "data");
        // Old files are set an hour before the start, the others 10 s after it. The time they were
        // really written is too close to `started` to tell the two groups apart.
        setMtime(root.filePath(e.path), e.old ? earlier : started + 10);
    }
    // A part file only reachable through a link to a folder outside stays.
    QTemporaryDir outside;
    const QString linked = QDir(outside.path()).filePath(".tessarin-part-0000000000000005");
    writePlain(linked, "data");
    setMtime(linked, earlier);
    // The linked file is old and has the exact form, so only not following the link can save it.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root.filePath("sub/link")).constData()), 0);

    // The limit is passed in nanoseconds. The value is widened to 64 bits before the
    // multiplication, as the product does not fit in 32.
    const std::int64_t startedNs = std::int64_t(started) * 1'000'000'000;
    // The pass without subfolders has to come first: the recursive one also removes the top-level
    // file, and nothing would be left to tell them apart.
    AtomicFile::removeLeftovers(dir.path(), false, startedNs);
    for (const Entry& e : table)
        EXPECT_EQ(QFileInfo::exists(root.filePath(e.path)), !e.goneAtTop) << "top only: " << e.path;
    AtomicFile::removeLeftovers(dir.path(), true, startedNs);
    for (const Entry& e : table)
        EXPECT_EQ(QFileInfo::exists(root.filePath(e.path)), !e.goneWhenRecursive) << "recursive: " << e.path;
    EXPECT_TRUE(QFileInfo::exists(linked));
    // A folder that does not exist counts as nothing removed.
    EXPECT_EQ(AtomicFile::removeLeftovers(dir.filePath("not-there"), true, startedNs), 0);
}

} // namespace
