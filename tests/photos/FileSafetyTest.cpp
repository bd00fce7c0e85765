// What the library lists and deletes is exactly what is on disk: names that are not UTF-8,
// links and hard links, special files, and files changed after they were listed.
#include "FileSystemHelpers.h"
#include "LibraryFixture.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetResource.h"
#include "platform/photos/PHImageManager.h"
#include "platform/photos/PHPhotoLibrary.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths are compared and handed to system calls as bytes, because two different names can show as
// the same text.
QByteArray bytes(const QString& path)
{
    return FilePath::toBytes(path);
}

// The library's photos by the bytes of their paths.
std::map<QByteArray, PHAssetPtr> photosByPath(const PHFetchResult<PHAsset>& result)
{
    // Two assets with the same path would share one entry, so the size of this map counts distinct
    // paths.
    std::map<QByteArray, PHAssetPtr> out;
    for (const PHAssetPtr& asset : result.allObjects())
        out[bytes(asset->filePath())] = asset;
    return out;
}

UIImagePtr fullSizeImage(const PHAssetPtr& asset)
{
    auto options = std::make_shared<PHImageRequestOptions>();
    // The handler below writes to a local variable by reference, so it must have run before this
    // function returns; the synchronous option is there for that. The result stays null when no
    // image is delivered.
    options->setSynchronous(true);
    options->setDeliveryMode(PHImageRequestOptionsDeliveryModeHighQualityFormat);
    UIImagePtr image;
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, PHImageManagerMaximumSize, PHImageContentModeAspectFit, options,
        [&image](UIImagePtr delivered, const QVariantMap&) { image = delivered; });
    return image;
}

// The Trash entry whose .trashinfo names `original`: its file's bytes path, or empty.
QByteArray trashEntryFor(const QString& trash, const QByteArray& original)
{
    // The match is on the path recorded inside each info file, not on the entry's name. From a
    // match, `a.jpg.trashinfo` loses its ten-character ending and becomes `files/a.jpg`.
    const QByteArray folder = bytes(trash);
    for (const QByteArray& info : fstest::namesIn(folder + "/info"))
        if (fstest::trashInfoPath(folder + "/info/" + info) == original)
            return folder + "/files/" + info.chopped(int(qstrlen(".trashinfo")));
    return {};
}

} // namespace

// Runs the library over real files in the fixture's sandbox and checks the disk itself after each
// step. Tests write files first and then call reopen(), which scans them; assets fetched
// afterwards are matched to files by path bytes.
class FileSafetyTest : public LibraryFixture {
protected:
    // A JPEG at these bytes below the library folder.
    QByteArray writePhotoAt(const QByteArray& relative, unsigned seed)
    {
        const QByteArray file = bytes(library()) + '/' + relative;
        // A different seed gives a different picture, so the content alone later tells which file
        // was shown or moved. EXPECT is used below because ASSERT macros cannot stand in a
        // function that returns a value.
        m_contents[file] = testimg::plainJpeg(testimg::photoLike(64, 48, seed), 90);
        EXPECT_TRUE(fstest::writeAt(file, m_contents[file])) << relative.toStdString();
        return file;
    }

    // Names that are not UTF-8 are beyond QTemporaryDir's clean-up: remove them here.
    void TearDown() override
    {
        // The fixture finishes first, then whatever is left in the sandbox is removed by its byte
        // names. Calling removeTree on a folder that is already gone does nothing.
        LibraryFixture::TearDown();
        fstest::removeTree(FilePath::toBytes(m_sandbox.path()));
    }

    // Keyed by the full original path, and kept after a file moves to the Trash so the moved file
    // can be compared with it. Look up only paths written through writePhotoAt: an unknown key
    // gives an empty array, which is also what readAt returns for a missing file.
    std::map<QByteArray, QByteArray> m_contents;
};

TEST_F(FileSafetyTest, NamesThatAreNotUtf8AreListedOnceEachAndDeletedExactly)
{
    // The byte FF cannot occur in UTF-8 and is shown as U+FFFD, while the next name really
    // contains U+FFFD as EF BF BD. Both display the same text, so only the bytes can tell A from
    // B.
    const QByteArray latin = writePhotoAt("pic_\xff.jpg", 1);           // photo A
    const QByteArray lookAlike = writePhotoAt("pic_\xef\xbf\xbd.jpg", 2);  // photo B, named U+FFFD
    const QByteArray cafe = writePhotoAt("Caf\xe9.jpg", 3);
    reopen();

    auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    ASSERT_EQ(listed.size(), 3u);
    for (const QByteArray& file : {latin, lookAlike, cafe}) {
        SCOPED_TRACE(file.toStdString());
        // Checked before `listed[file]` is used, since indexing a map with an absent key would add
        // a null asset.
        ASSERT_TRUE(listed.count(file));
        // Each item reads its own file, and shows its name with replacement characters.
        const UIImagePtr image = fullSizeImage(listed[file]);
        ASSERT_TRUE(image);
        // The seeds differ, so equal source bytes prove that this item read its own file and not
        // its look-alike's.
        EXPECT_EQ(image->sourceData(), m_contents[file]);
        const QString title = PHAssetResource::assetResourcesForAsset(listed[file]).front()->originalFilename();
        EXPECT_EQ(title, FilePath::displayText(QFileInfo(FilePath::fromBytes(file)).fileName()));
        EXPECT_FALSE(FilePath::hasRawBytes(title));
    }

    // Deleting A takes A, and only A, to the Trash; then B alone.
    for (const QByteArray& file : {latin, lookAlike}) {
        SCOPED_TRACE(file.toStdString());
        const auto outcome = LibraryFixture::deleteAssets({listed[file]});
        EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
        EXPECT_FALSE(fstest::existsAt(file));
        // The recorded path must match byte for byte, so an entry for the look-alike would not be
        // found here.
        const QByteArray inTrash = trashEntryFor(trash(), file);
        ASSERT_FALSE(inTrash.isEmpty());
        EXPECT_EQ(fstest::readAt(inTrash), m_contents[file]);
    }
    // The third photo was never deleted, so it must be both untouched on disk and the only item
    // still listed.
    EXPECT_EQ(fstest::readAt(cafe), m_contents[cafe]);
    listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.begin()->first, cafe);
}

TEST_F(FileSafetyTest, ALatin1NameIsCompressedDeletedAndRestoredWithItsBytes)
{
    const QByteArray cafe = writePhotoAt("trip/Caf\xe9 \xe0 Paris.jpg", 4);
    reopen();
    const PHAssetPtr asset = fetch(PHAssetMediaTypeImage, true).firstObject();
    ASSERT_TRUE(asset);
    EXPECT_EQ(bytes(asset->filePath()), cafe);
    // Kept as text before the deletion, to compare with the asset that is fetched anew after the
    // restore.
    const QString identifier = asset->localIdentifier();

    // Compressed as the photo tools do: the full-size picture, encoded at quality 0.25.
    const UIImagePtr image = fullSizeImage(asset);
    ASSERT_TRUE(image);
    const QByteArray compressed = UIImageJPEGRepresentation(image, 0.25);
    const UIImagePtr decoded = UIImage::imageWithData(compressed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->qImage().size(), QSize(64, 48));
    // The picture has been through JPEG twice, at quality 90 and then 0.25, so its pixels cannot
    // be expected to match exactly; a signal-to-noise ratio above 20 is close enough. The seed 4
    // must be the one given to writePhotoAt above.
    EXPECT_GT(testimg::psnr(decoded->qImage(), testimg::photoLike(64, 48, 4)), 20.0);

    const auto outcome = LibraryFixture::deleteAssets({asset});
    ASSERT_TRUE(outcome->success) << outcome->error.toStdString();
    const QByteArray inTrash = trashEntryFor(trash(), cafe);
    ASSERT_FALSE(inTrash.isEmpty());
    // The Trash keeps the name's bytes, and .trashinfo percent-encodes each byte.
    EXPECT_TRUE(inTrash.endsWith("/Caf\xe9 \xe0 Paris.jpg"));
    // Cutting at the last `/files/` leaves the Trash folder itself, from which the matching name
    // under `/info/` is built.
    const QByteArray info = fstest::readAt(inTrash.left(inTrash.lastIndexOf("/files/")) + "/info/Caf\xe9 \xe0 Paris.jpg.trashinfo");
    // E9 becomes %E9, the space %20 and E0 %E0, while the slash stays as it is. The line break in
    // the expected text checks that nothing follows the name.
    EXPECT_TRUE(info.contains("trip/Caf%E9%20%E0%20Paris.jpg\n")) << info.toStdString();

    // Restored the way a file manager does it: back under the same identifier.
    ASSERT_EQ(::rename(inTrash.constData(), cafe.constData()), 0);
    // Only the file was moved back; the rename does not touch its .trashinfo. The scan has to
    // recognise the returned file as the old item instead of adding a new one.
    const ScanStats stats = reopen();
    EXPECT_EQ(stats.restored, 1);
    const PHAssetPtr back = fetch(PHAssetMediaTypeImage, true).firstObject();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->localIdentifier(), identifier);
    EXPECT_EQ(bytes(back->filePath()), cafe);
    EXPECT_EQ(fstest::readAt(cafe), m_contents[cafe]);
}

TEST_F(FileSafetyTest, ALinkAndItsTargetAreOneItemAndDeletingItLeavesNoDanglingLink)
{
    const QByteArray root = bytes(library());
    const QByteArray photo = writePhotoAt("IMG_0001.jpg", 5);
    ::mkdir((root + "/Album").constData(), 0755);
    // A relative link target is resolved from the folder that holds the link, so `../IMG_0001.jpg`
    // inside Album leads to the photo in the library folder.
    ASSERT_EQ(::symlink("../IMG_0001.jpg", (root + "/Album/IMG_0001.jpg").constData()), 0);
    ASSERT_EQ(::link(photo.constData(), (root + "/Album/hard.jpg").constData()), 0);
    const QByteArray other = writePhotoAt("IMG_0002.jpg", 6);
    const ScanStats stats = reopen();
    // The photo has three names: its own, the symbolic link and the hard link. One of them is
    // listed and the other two are counted as aliases.
    EXPECT_EQ(stats.aliases, 2);

    auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_TRUE(listed.count(other));
    // Listed under one of the file's own names (the hard links), never the symbolic link's.
    const QByteArray hard = root + "/Album/hard.jpg";
    // Each count is 0 or 1, so a sum of 1 means exactly one of the two hard links is listed.
    // Either is accepted, as both are equally the file's own name.
    ASSERT_TRUE(listed.count(photo) + listed.count(hard) == 1);
    const PHAssetPtr item = listed.count(photo) ? listed[photo] : listed[hard];

    const auto outcome = LibraryFixture::deleteAssets({item});
    EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
    // No path of the library reaches the photo any more, and no link is left dangling.
    for (const QByteArray& path : {photo, root + "/Album/IMG_0001.jpg", root + "/Album/hard.jpg"})
        EXPECT_FALSE(fstest::existsAt(path)) << path.toStdString();
    EXPECT_EQ(fstest::readAt(other), m_contents[other]);
    // The entry is looked up under the photo's first path even if the item was listed as hard.jpg,
    // so that name must have its own record in the Trash.
    EXPECT_EQ(fstest::readAt(trashEntryFor(trash(), photo)), m_contents[photo]);
    // The link itself must have been moved, not a copy of the picture it pointed to.
    EXPECT_TRUE(fstest::isLinkAt(trashEntryFor(trash(), root + "/Album/IMG_0001.jpg")));
    EXPECT_EQ(photosByPath(fetch(PHAssetMediaTypeImage, true)).size(), 1u);
}

TEST_F(FileSafetyTest, ALinkToAFileOutsideTheLibraryIsDeletedNotItsTarget)
{
    const QByteArray outsideFile = bytes(outside()) + "/kept.jpg";
    const QByteArray content = testimg::plainJpeg(testimg::photoLike(64, 48, 7), 90);
    ASSERT_TRUE(fstest::writeAt(outsideFile, content));
    const QByteArray link = bytes(library()) + "/linked.jpg";
    ASSERT_EQ(::symlink(outsideFile.constData(), link.constData()), 0);
    reopen();
    auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
    ASSERT_EQ(listed.size(), 1u);
    // Unlike a link to a photo inside the library, this file has no name of its own there, so the
    // link's path is the one listed.
    ASSERT_TRUE(listed.count(link));

    const auto outcome = LibraryFixture::deleteAssets({listed[link]});
    EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
    // existsAt does not follow links, so even a link left behind without its target would be
    // noticed here.
    EXPECT_FALSE(fstest::existsAt(link));
    EXPECT_EQ(fstest::readAt(outsideFile), content);   // the person marked the link's item only
    EXPECT_TRUE(fstest::isLinkAt(trashEntryFor(trash(), link)));
}

TEST_F(FileSafetyTest, SpecialFilesAndBrokenLinksAreSkippedWithOneLineEachAndNeverOpened)
{
    const QByteArray root = bytes(library());
    writePhotoAt("good.jpg", 8);
    struct Entry {
        const char* name;
        const char* why;
    };
    // `why` is the expected end of the logged line. A name added here must not be part of another
    // entry's name, because the log is filtered by substring and exactly one line may match.
    const Entry entries[] = {
        {"pipe.jpg", "a FIFO"},
        {"device.jpg", "a link to a device"},
        {"loop.jpg", "a link loop"},
        {"dangling.mp4", "a broken link"},
        {"pipe-link.mov", "a link to a FIFO"},
    };
    ASSERT_EQ(::mkfifo((root + "/pipe.jpg").constData(), 0644), 0);
    // Reading /dev/zero never reaches an end, so a scan that opened this link as a picture could
    // read without limit.
    ASSERT_EQ(::symlink("/dev/zero", (root + "/device.jpg").constData()), 0);
    // This link points to itself, so following it fails however often it is tried.
    ASSERT_EQ(::symlink("loop.jpg", (root + "/loop.jpg").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.mp4", (root + "/dangling.mp4").constData()), 0);
    ASSERT_EQ(::symlink("pipe.jpg", (root + "/pipe-link.mov").constData()), 0);

    // The second start finds the same entries again and must log each of them once more, not stay
    // silent because they were seen before.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Console lines add up across starts, so only those after this count belong to the coming
        // scan.
        const int before = int(Console::lines().size());
        reopen();   // a FIFO opened for reading would block here for good
        const QStringList logged = Console::lines().mid(before);
        for (const Entry& entry : entries) {
            const QStringList about = logged.filter(QString::fromLatin1(entry.name));
            ASSERT_EQ(about.size(), 1) << entry.name;
            // The colon is part of the match: a line ending in `: a link to a FIFO` does not pass
            // for `: a FIFO`.
            EXPECT_TRUE(about.front().endsWith(QStringLiteral(": ") + entry.why)) << about.front().toStdString();
        }
        EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeImage, true)), QStringList{"good.jpg"});
        EXPECT_EQ(fetch(PHAssetMediaTypeVideo, true).count(), 0u);
    }
}

TEST_F(FileSafetyTest, AFileChangedAfterTheScanIsLeftInPlaceAndThePersonIsTold)
{
    // One way a file can change between scan and deletion. An ASSERT that fails inside `apply`
    // leaves only that function, and the test goes on.
    struct Change {
        const char* what;
        std::function<void(const QByteArray& file)> apply;
    };
    const Change changes[] = {
        {"replaced by another program (new file renamed over it)",
         [](const QByteArray& file) {
             // The rename puts a different file, with its own inode, under the listed path. The
             // path alone would not show the change.
             const QByteArray fresh = file + ".new";
             ASSERT_TRUE(fstest::writeAt(fresh, testimg::plainJpeg(testimg::photoLike(64, 48, 99), 90)));
             ASSERT_EQ(::rename(fresh.constData(), file.constData()), 0);
         }},
        {"rewritten in place",
         [](const QByteArray& file) { ASSERT_TRUE(fstest::writeAt(file, testimg::plainJpeg(testimg::photoLike(80, 60, 98), 90))); }},
        {"edited in place, its size and times put back",
         [](const QByteArray& file) {
             struct stat before {};
             ASSERT_EQ(::stat(file.constData(), &before), 0);
             QThread::msleep(20); // the change time moves in steps of the kernel's clock tick
             QByteArray data = fstest::readAt(file);
             // XOR with a non-zero value always alters the byte, and the size stays the same.
             data[data.size() / 2] = char(data[data.size() / 2] ^ 0x5a);
             ASSERT_TRUE(fstest::writeAt(file, data));
             // The order is access time, then modification time. With both put back and the size
             // and inode unchanged, the file's change time is what still differs: utimensat cannot
             // set it and moves it forward itself.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
         }},
    };
    int round = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Each round leaves its changed photo in the library, so every round has a folder of its
        // own, and the checks look up paths instead of counting items.
        const QByteArray folder = "round" + QByteArray::number(++round);
        // Both photos have the same name and, from the same seed, the same content. They are still
        // two files and two items, and only the path tells which one was changed.
        const QByteArray a = writePhotoAt(folder + "/a/IMG_1.jpg", 10);
        const QByteArray b = writePhotoAt(folder + "/b/IMG_1.jpg", 10);
        reopen();
        auto listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
        ASSERT_TRUE(listed.count(a) && listed.count(b));

        change.apply(b);
        // Read after the change, so the later comparison shows that the deletion left the new
        // content alone.
        const QByteArray now = fstest::readAt(b);
        const auto outcome = LibraryFixture::deleteAssets({listed[a], listed[b]});
        // One item that stays behind makes the whole outcome a failure, even though the other was
        // moved; the message gives both counts. It names only IMG_1.jpg, which fits either photo,
        // so the disk is checked below.
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->error, "1 item was moved to the Trash. 1 item was not deleted: \u201CIMG_1.jpg\u201D (its file changed after "
                                  "it was listed).");
        EXPECT_FALSE(fstest::existsAt(a));                 // the unchanged one went
        EXPECT_EQ(fstest::readAt(b), now);                 // the new photo, never shown, stays
        EXPECT_TRUE(trashEntryFor(trash(), b).isEmpty());
        listed = photosByPath(fetch(PHAssetMediaTypeImage, true));
        EXPECT_TRUE(listed.count(b));
        EXPECT_FALSE(listed.count(a));
    }
}

TEST_F(FileSafetyTest, AnIndexWrittenBeforePathsWereBytesKeepsItsIdentifiers)
{
    const QByteArray photo = writePhotoAt("kept.jpg", 11);
    struct stat st {};
    ASSERT_EQ(::stat(photo.constData(), &st), 0);
    // The index as the first version wrote it: paths as text, no file identity.
    const QString indexFile = PhotoLibraryCore::defaultConfig().indexFile;
    {
        // The statements create the tables without checking for existing ones, so this must come
        // before the first reopen(). The inner block closes the database before the library opens
        // the same file.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(indexFile.toUtf8().constData(), &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
        // Size and modification time are taken from the real file so that the row describes it as
        // unchanged. The time is one number of nanoseconds: 5 s and 20 ns give 5000000020.
        const QByteArray sql = QByteArray(
            "CREATE TABLE assets(id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL,"
            " creation_ms INTEGER NOT NULL, pixel_width INTEGER NOT NULL, pixel_height INTEGER NOT NULL,"
            " orientation INTEGER NOT NULL, duration REAL NOT NULL, original_filename TEXT NOT NULL,"
            " path TEXT NOT NULL, file_size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL,"
            " trashed INTEGER NOT NULL DEFAULT 0, original_path TEXT NOT NULL DEFAULT '');"
            "CREATE TABLE unreadable(path TEXT PRIMARY KEY, file_size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL);"
            "INSERT INTO assets VALUES(1, 'OLD-UUID', 1, 1000, 64, 48, 1, 0, 'kept.jpg', '")
            + photo + "', " + QByteArray::number(qint64(st.st_size)) + ", "
            + QByteArray::number(qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec)
            + ", 0, '');PRAGMA user_version=1;";
        ASSERT_EQ(sqlite3_exec(db.get(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const ScanStats stats = reopen();
    // The old row was accepted as it stands: the photo counts as unchanged and was not probed
    // again.
    EXPECT_EQ(stats.unchanged, 1);
    EXPECT_EQ(stats.probed, 0);
    const PHAssetPtr asset = fetch(PHAssetMediaTypeImage, true).firstObject();
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->localIdentifier(), "OLD-UUID/L0/001");
    // The old table has no inode column, so this value must have been filled in from the disk
    // during the scan.
    EXPECT_EQ(asset->record().inode, std::uint64_t(st.st_ino));

    // And it deletes like any other item.
    const auto outcome = LibraryFixture::deleteAssets({asset});
    EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
    EXPECT_FALSE(fstest::existsAt(photo));
}

TEST_F(FileSafetyTest, AVideoWithALatin1NameGivesItsStillAndAReadableMovie)
{
    // A hex escape takes in every hex digit that follows it; the `t` and the dot end these two, so
    // each stays a single byte.
    const QByteArray clip = bytes(library()) + "/Clip \xe9t\xe9.mov";
    ASSERT_TRUE(fstest::writeAt(clip, fstest::readAt(bytes(TestClips::path(TestClip::Portrait)))));
    reopen();
    const PHAssetPtr video = fetch(PHAssetMediaTypeVideo, true).firstObject();
    ASSERT_TRUE(video);
    EXPECT_EQ(bytes(video->filePath()), clip);
    EXPECT_EQ(video->pixelWidth(), 90u);

    auto options = std::make_shared<PHImageRequestOptions>();
    options->setSynchronous(true);
    UIImagePtr still;
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        video, {300, 300}, PHImageContentModeAspectFit, options, [&still](UIImagePtr image, const QVariantMap&) { still = image; });
    ASSERT_TRUE(still);
    // Aspect fit does not enlarge here: filling the 300 by 300 box would give about 169 by 300,
    // but the still keeps 90 by 160.
    EXPECT_EQ(still->qImage().size(), QSize(90, 160));

    // The movie may arrive on another thread. The handler stores it before raising the atomic
    // counter, so once the wait sees a count above 0, `movie` can be read.
    std::atomic<int> calls {0};
    AVAssetPtr movie;
    PHImageManager::defaultManager()->requestAVAssetForVideoOptionsResultHandler(video, nullptr, [&](AVAssetPtr asset, const QVariantMap&) {
        movie = asset;
        calls++;
    });
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    // Only an AVURLAsset has the URL to check; the cast gives null for another kind of asset, or
    // if no movie came.
    const auto urlAsset = std::dynamic_pointer_cast<const AVURLAsset>(movie);
    ASSERT_TRUE(urlAsset);
    EXPECT_EQ(bytes(urlAsset->URL().path()), clip);
    EXPECT_TRUE(urlAsset->isReadable());
    EXPECT_EQ(urlAsset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    EXPECT_EQ(NSFileManager::fileSizeAtPath(urlAsset->URL().path()), std::optional<std::uint64_t>(fstest::readAt(clip).size()));
}
