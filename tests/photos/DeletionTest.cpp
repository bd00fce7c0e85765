// Deleting marked items: each item is tried on its own and the person learns, in one message,
// how many went to the Trash and which did not and why; files edited in place or renamed after
// the scan stay; names of the longest legal length go to the Trash; an interrupted move leaves
// nothing behind after the next start.
#include "FileSystemHelpers.h"
#include "LibraryFixture.h"

#include "TestImages.h"

#include "platform/foundation/FilePath.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/TrashFolder.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixture paths are QString, while the file helpers and the POSIX calls take raw bytes. Converting
// through this one function keeps map keys, expected paths and names read back from disk
// comparable byte for byte.
QByteArray bytes(const QString& path)
{
    return FilePath::toBytes(path);
}

// Keys each listed asset by its raw path, so that a test finds the asset for a file it wrote
// whatever order the fetch returned. A path that came twice would keep only the later asset.
std::map<QByteArray, PHAssetPtr> photosByPath(const PHFetchResult<PHAsset>& result)
{
    std::map<QByteArray, PHAssetPtr> out;
    for (const PHAssetPtr& asset : result.allObjects())
        out[bytes(asset->filePath())] = asset;
    return out;
}

// Rewrites the file in place with other bytes of the same length and puts its modification
// time back, as `rsync --inplace -t` or `touch -r` leave it: only the change time tells.
void editInPlaceKeepingSizeAndTime(const QByteArray& file)
{
    // Kept from before the edit: its times are put back below, and its size and time are compared
    // at the end.
    struct stat before {};
    // An ASSERT_ macro returns from the enclosing function, so this helper has to return void. A
    // failure here ends the helper and marks the test as failed, but the calling test goes on.
    ASSERT_EQ(::stat(file.constData(), &before), 0);
    // The change time moves in steps of the kernel's clock tick: let one pass since the scan.
    QThread::msleep(20);
    QByteArray data = fstest::readAt(file);
    // XOR with a non-zero mask changes each of the 64 bytes from the middle on, while the length
    // and the start of the file stay as they were. For 1000 bytes these are offsets 500 to 563.
    // The file must hold at least 128 bytes, or the loop would run past the end of the data.
    for (qsizetype i = data.size() / 2; i < data.size() / 2 + 64; ++i)
        data[i] = char(data[i] ^ 0x5a);
    // Opened without O_TRUNC or O_CREAT: the same inode is overwritten, as opposed to a new file
    // being put in its place, so the inode number can't give the edit away.
    const int fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.constData(), std::size_t(data.size()), 0), data.size());
    // futimens takes the access time first and the modification time second, both in nanoseconds.
    // It has to follow the write, which sets a new modification time of its own; the call itself
    // moves the change time forward.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    // Checks the premise of the tests that use this helper: if size or modification time differed,
    // they would no longer show that the change time alone is noticed.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

} // namespace

// The tests share one order of steps: write the photos, reopen() so that they are listed, fetch,
// change files behind the library's back, then delete the assets fetched earlier. Changing a file
// before the reopen would just make the changed state the listed one.
class DeletionTest : public LibraryFixture {
protected:
    QByteArray writePhotoAt(const QString& folder, const QByteArray& name, unsigned seed)
    {
        const QByteArray file = bytes(folder) + '/' + name;
        // EXPECT_ and not ASSERT_, because ASSERT_ can't be used in a function that returns a
        // value. After a failed write the path is still returned, and the test is already marked
        // as failed.
        EXPECT_TRUE(fstest::writeAt(file, testimg::plainJpeg(testimg::photoLike(64, 48, seed), 90))) << name.toStdString();
        return file;
    }
    QByteArray writePhoto(const QByteArray& name, unsigned seed) { return writePhotoAt(library(), name, seed); }
};

TEST_F(DeletionTest, EveryItemIsTriedAndOneMessageSaysWhatWentAndWhatStayed)
{
    // What happens to a file between the scan and the deletion. Only None leaves the file as it
    // was listed, so only those items are expected to go.
    enum class Spoil { None, EditInPlace, Rename };
    struct Item {
        const char* name;
        Spoil spoil;
    };
    // The message is compared as a whole. It names failed items in the order they were marked,
    // with a reason for each, and stops after three names: with five failures it ends in "and 2
    // more". The wording also changes with the count: "No item was", "1 item was", "2 items were".
    struct Case {
        const char* row;
        std::vector<Item> items;
        QString message;
    };
    const Case cases[] = {
        {.row = "edited in place with size and time put back, renamed, ordinary",
         .items = {{"edited.jpg", Spoil::EditInPlace}, {"renamed.jpg", Spoil::Rename}, {"plain.jpg", Spoil::None}},
         .message = "1 item was moved to the Trash. 2 items were not deleted: \u201C" "edited.jpg\u201D (its file changed after it was "
                    "listed), \u201Crenamed.jpg\u201D (it was moved, renamed or deleted after it was listed)."},
        {.row = "the first one fails, the others still go",
         .items = {{"first.jpg", Spoil::EditInPlace}, {"second.jpg", Spoil::None}, {"third.jpg", Spoil::None}},
         .message = "2 items were moved to the Trash. 1 item was not deleted: \u201C" "first.jpg\u201D (its file changed after it "
                    "was listed)."},
        {.row = "a few names, then how many more",
         .items = {{"a.jpg", Spoil::EditInPlace}, {"b.jpg", Spoil::EditInPlace}, {"c.jpg", Spoil::Rename}, {"d.jpg", Spoil::EditInPlace},
                   {"e.jpg", Spoil::Rename}, {"f.jpg", Spoil::None}},
         .message = "1 item was moved to the Trash. 5 items were not deleted: \u201C" "a.jpg\u201D (its file changed after it was "
                    "listed), \u201C" "b.jpg\u201D (its file changed after it was listed), \u201C" "c.jpg\u201D (it was moved, renamed "
                    "or deleted after it was listed) and 2 more."},
        {.row = "nothing goes",
         .items = {{"only.jpg", Spoil::EditInPlace}},
         .message = "No item was moved to the Trash. 1 item was not deleted: \u201Conly.jpg\u201D (its file changed after it "
                    "was listed)."},
    };
    // Each row gets a folder of its own, since files that stayed from earlier rows are still in
    // the library and are listed again. For the same reason the rows look items up by path and
    // don't compare the size of the whole listing.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const QString folder = library() + "/round" + QString::number(++round);
        std::vector<QByteArray> files;
        for (const Item& item : c.items)
            files.push_back(writePhotoAt(folder, item.name, unsigned(files.size() + 1)));
        reopen();
        auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
        std::vector<PHAssetPtr> marked;
        for (const QByteArray& file : files) {
            // Checked before the lookup below, because operator[] on a std::map would quietly
            // insert a null asset for a missing path and pass it on to the deletion.
            ASSERT_TRUE(listed.count(file)) << file.toStdString();
            marked.push_back(listed[file]);
        }
        // The files are spoiled only now, after the assets were fetched, so that `marked` still
        // describes them as they were at the scan.
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (c.items[i].spoil == Spoil::EditInPlace) {
                editInPlaceKeepingSizeAndTime(files[i]);
            } else if (c.items[i].spoil == Spoil::Rename) {
                // "renamed.jpg" becomes "renamed.jpg.renamed.jpg": the old path is gone, yet the
                // new name still ends in .jpg and can be listed after the next start.
                ASSERT_EQ(::rename(files[i].constData(), (files[i] + ".renamed.jpg").constData()), 0);
            }
        }

        const auto outcome = deleteAssets(marked);
        // One item that stays is enough to make the whole outcome unsuccessful, even when others
        // did go to the Trash.
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->error, c.message) << outcome->error.toStdString();
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(c.items[i].name);
            switch (c.items[i].spoil) {
            case Spoil::None:
                EXPECT_FALSE(fstest::existsAt(files[i]));
                break;
            case Spoil::EditInPlace:
                EXPECT_TRUE(fstest::existsAt(files[i]));
                break;
            case Spoil::Rename:
                // The deletion must not follow the file to its new name.
                EXPECT_TRUE(fstest::existsAt(files[i] + ".renamed.jpg"));
                break;
            }
        }
        // After the next start the renamed file is listed under its new name.
        reopen();
        listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (c.items[i].spoil == Spoil::Rename) {
                EXPECT_TRUE(listed.count(files[i] + ".renamed.jpg")) << c.items[i].name;
            }
        }
    }
}

TEST_F(DeletionTest, AnImmutableFileIsNamedAndTheOthersStillGo)
{
    // Mounted before any photo is written, since a mount hides whatever its folder held before.
    // The object lives to the end of the test, so the file system stays in place for all the
    // checks.
    fstest::Ext4Mount mount(library(), m_sandbox.filePath("library.ext4"), 16);
    if (!mount.ok())
        GTEST_SKIP() << "immutable files need an ext4 loop mount: " << mount.reason().toStdString();
    const QByteArray changed = writePhoto("changed.jpg", 1);
    const QByteArray locked = writePhoto("locked.jpg", 2);
    const QByteArray plain = writePhoto("plain.jpg", 3);
    // Made immutable before the scan: setting the flag is itself a change of the file.
    if (!fstest::setImmutable(locked, true))
        GTEST_SKIP() << "this file system does not take the immutable flag";
    reopen();
    auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    // The scan must have listed all three, including the immutable one; otherwise the lookups
    // below would hand null assets to the deletion.
    ASSERT_EQ(listed.size(), 3u);
    editInPlaceKeepingSizeAndTime(changed);

    // The two failures have different causes: changed.jpg no longer matches what was listed, while
    // locked.jpg does match but the system refuses to move it. plain.jpg comes last, so it goes
    // only if neither failure ends the run.
    const auto outcome = deleteAssets({listed[changed], listed[locked], listed[plain]});
    // An immutable file can be neither renamed nor unlinked, even by root, so the flag comes off
    // as soon as the deletion has been tried.
    fstest::setImmutable(locked, false);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->error, "1 item was moved to the Trash. 2 items were not deleted: \u201C" "changed.jpg\u201D (its file changed "
                              "after it was listed), \u201Clocked.jpg\u201D (permission denied).")
        << outcome->error.toStdString();
    EXPECT_TRUE(fstest::existsAt(changed));
    EXPECT_TRUE(fstest::existsAt(locked));
    EXPECT_FALSE(fstest::existsAt(plain));
    EXPECT_TRUE(fstest::existsAt(bytes(trash()) + "/files/plain.jpg"));
    // Nothing of the failed move is left in the Trash.
    EXPECT_EQ(fstest::namesIn(bytes(trash()) + "/files"), QList<QByteArray>{"plain.jpg"});
    EXPECT_EQ(fstest::namesIn(bytes(trash()) + "/info"), QList<QByteArray>{"plain.jpg.trashinfo"});
    // Fetched without a reopen: the deleted photo has to leave the current listing at once, and
    // the two that stayed have to remain in it.
    listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    EXPECT_EQ(listed.size(), 2u);
}

TEST_F(DeletionTest, NamesOfTheLongestLegalLengthGoToTheTrash)
{
    struct Case {
        const char* row;
        bool otherFileSystem;
    } cases[] = {
        {.row = "Trash on the same file system", .otherFileSystem = false},
        {.row = "Trash on another file system", .otherFileSystem = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Starts each row with an empty Trash, because the checks below take every entry found
        // there as belonging to this row.
        QDir(trash()).removeRecursively();
        // Declared outside the `if` so that the mount outlasts the deletion and the checks; it is
        // released by hand at the end of the row.
        std::unique_ptr<fstest::TmpfsMount> trashMount;
        if (c.otherFileSystem) {
            // A rename can't cross file systems, so with a tmpfs as the Trash a move has to copy
            // the file and then remove the original.
            trashMount = std::make_unique<fstest::TmpfsMount>(trash(), "size=64m");
            if (!trashMount->ok()) {
                std::printf("skipped: %s\n", qPrintable(trashMount->reason()));
                // Leaves out only this row; the row on the same file system has already run and
                // still counts.
                continue;
            }
        }
        // The limit counts bytes, not characters. pathconf returns -1 on failure, which the next
        // check also catches.
        const long nameMax = ::pathconf(bytes(library()).constData(), _PC_NAME_MAX);
        ASSERT_GE(nameMax, 255);
        // 224: the first length that failed across file systems; 246: the first on one.
        std::vector<QByteArray> files;
        // A .trashinfo name is ten bytes longer than the name it belongs to: 245 + 10 = 255 still
        // fits, 246 + 10 = 256 does not, so from 246 on the name in the Trash has to be shortened.
        for (int length : {224, 245, 246, 250, 254, 255}) {
            const QByteArray stem = QByteArray::number(length) + (c.otherFileSystem ? "-other-" : "-same-");
            // Pads each name to exactly `length` bytes: "224-same-" has 9, then come 224 - 9 - 4 =
            // 211 times 'n' and the 4 of ".jpg".
            files.push_back(writePhoto(stem + QByteArray(length - stem.size() - 4, 'n') + ".jpg", unsigned(length)));
        }
        // Two names that only differ past the point where the Trash cuts them.
        const QByteArray twin = QByteArray(250, 't');
        // 250 + 5 = 255 bytes each. The names differ in byte 251 alone, beyond the 245 that leave
        // room for ".trashinfo", so cutting by itself would give both the same name and one would
        // collide with the other.
        files.push_back(writePhoto(twin + "1.jpg", 1));
        files.push_back(writePhoto(twin + "2.jpg", 2));
        reopen();
        auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
        std::vector<PHAssetPtr> marked;
        for (const QByteArray& file : files) {
            ASSERT_TRUE(listed.count(file)) << file.size();
            marked.push_back(listed[file]);
        }
        const auto outcome = deleteAssets(marked);
        EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
        // Each file is in the Trash under a name that fits, its whole path in its .trashinfo.
        const QByteArray infoDir = bytes(trash()) + "/info";
        std::vector<QByteArray> originals;
        for (const QByteArray& info : fstest::namesIn(infoDir)) {
            EXPECT_TRUE(info.endsWith(".trashinfo")) << info.toStdString();
            EXPECT_LE(info.size(), 255);
            // Taking off the ten characters of ".trashinfo" gives the name under files/, so this
            // checks that the two folders pair up even for shortened names.
            const QByteArray inTrash = bytes(trash()) + "/files/" + info.chopped(10);
            EXPECT_TRUE(fstest::existsAt(inTrash)) << inTrash.toStdString();
            // Shortening has to take its bytes from before the extension, so that the file keeps
            // its type.
            EXPECT_TRUE(inTrash.endsWith(".jpg"));
            originals.push_back(fstest::trashInfoPath(infoDir + '/' + info));
        }
        // Both lists are sorted because the order of names in the Trash says nothing about the
        // order of marking. Equal lists then also rule out a lost file or one recorded twice.
        std::sort(originals.begin(), originals.end());
        std::vector<QByteArray> expected = files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(originals, expected);
        for (const QByteArray& file : files)
            EXPECT_FALSE(fstest::existsAt(file)) << file.size();
        QDir(library()).removeRecursively();
        // The order matters: work still under way has to end before the Trash is unmounted, as a
        // file system in use can't normally be unmounted. The library is reset last, ready for the
        // next row.
        waitIdle();
        trashMount.reset();
        PHPhotoLibrary::resetForTesting();
    }
}

TEST_F(DeletionTest, WhatAnInterruptedMoveLeftGoesAtTheNextStartAndNothingElse)
{
    const QByteArray trashDir = bytes(trash());
    const QByteArray files = trashDir + "/files";
    const QByteArray info = trashDir + "/info";
    // A complete item, with its file and its .trashinfo, which the clean-up has to leave alone.
    ASSERT_TRUE(fstest::writeAt(files + "/kept.jpg", "in the Trash"));
    ASSERT_TRUE(fstest::writeAt(info + "/kept.jpg.trashinfo", "[Trash Info]\nPath=/x/kept.jpg\n"));
    // Interrupted after claiming a name, before the file arrived: a lone .trashinfo.
    const QByteArray journal = info + "/" + TrashFolder::temporaryName();
    ASSERT_TRUE(fstest::writeAt(journal, "[Trash Info]\nPath=/x/lone.jpg\n"));
    // link() fails if the target exists, so it can claim a name without overwriting another item.
    // The two names now share one inode, and that sets this lone .trashinfo apart from
    // other.jpg.trashinfo below, which has no such twin and has to stay.
    ASSERT_EQ(::link(journal.constData(), (info + "/lone.jpg.trashinfo").constData()), 0);
    // Interrupted after the file arrived, before the part name went: the move is whole.
    const QByteArray doneJournal = info + "/" + TrashFolder::temporaryName();
    ASSERT_TRUE(fstest::writeAt(doneJournal, "[Trash Info]\nPath=/x/arrived.jpg\n"));
    // The same state as for lone.jpg, except that the file is written to files/ next. Only the
    // part name may go here: removing the .trashinfo as well would lose the path to restore
    // arrived.jpg to.
    ASSERT_EQ(::link(doneJournal.constData(), (info + "/arrived.jpg.trashinfo").constData()), 0);
    ASSERT_TRUE(fstest::writeAt(files + "/arrived.jpg", "moved"));
    // Interrupted while copying across file systems.
    ASSERT_TRUE(fstest::writeAt(files + "/" + TrashFolder::temporaryName(), "half a copy"));
    // Not ours: another program's lone .trashinfo, and names that merely look like ours.
    ASSERT_TRUE(fstest::writeAt(info + "/other.jpg.trashinfo", "[Trash Info]\nPath=/x/other.jpg\n"));
    // These two hold the marker text but not in the complete form of a temporary name, so matching
    // on the marker alone would delete them.
    ASSERT_TRUE(fstest::writeAt(files + "/holiday.tessarin-part-2.jpg", "a person's photo"));
    ASSERT_TRUE(fstest::writeAt(files + "/.photo.jpg.tessarin-part-1", "not of our form"));

    // The result is not the number of names removed: four go (both part names in info/,
    // lone.jpg.trashinfo and the half copy), yet 2 is returned.
    EXPECT_EQ(TrashFolder::removeInterruptedMoves(trash()), 2);
    // The complete listing is compared, hidden names included, so anything removed or left by
    // mistake shows up. The extra parentheses keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(fstest::namesIn(files), (QList<QByteArray>{".photo.jpg.tessarin-part-1", "arrived.jpg", "holiday.tessarin-part-2.jpg", "kept.jpg"}));
    EXPECT_EQ(fstest::namesIn(info), (QList<QByteArray>{"arrived.jpg.trashinfo", "kept.jpg.trashinfo", "other.jpg.trashinfo"}));
}
