// The library index: what a start-up rescan finds, reads and skips.
#include "LibraryFixture.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/foundation/Console.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// For comparisons in which the order of the items is not part of what is tested.
QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

using IndexTest = LibraryFixture;

// Follows one library through three scans: first everything is read, then nothing, then only what
// changed. The scan's counters show which files were opened, and the identifiers must survive both
// a restart and a rewritten file.
TEST_F(IndexTest, RescanReadsOnlyNewAndChangedFilesAndKeepsIdentifiers)
{
    writeJpeg("a.jpg", testimg::photoLike(64, 48, 1));
    writeJpeg("b.JPG", testimg::photoLike(64, 48, 2));
    writeJpeg("sub/dir/c.jpeg", testimg::photoLike(48, 64, 3));
    writeBytes("d.png", testimg::png(testimg::quadrants(40, 30)));
    writeBytes("e.webp", testimg::webp(testimg::quadrants(30, 40)));
    writeBytes("notes.txt", "not media");
    writeBytes(".hidden/f.jpg", testimg::plainJpeg(testimg::quadrants(8, 8)));
    copyClip(int(TestClip::Landscape), "clips/movie.mp4");

    const ScanStats first = reopen();
    // Five photos and one movie. The text file and the photo inside the hidden folder are not
    // counted.
    EXPECT_EQ(first.added, 6);
    EXPECT_EQ(first.probed, 6);
    const QStringList photos = identifiers(fetch(PHAssetMediaTypeImage, true));
    const QStringList videos = identifiers(fetch(PHAssetMediaTypeVideo, true));
    EXPECT_EQ(photos.size(), 5);
    EXPECT_EQ(videos.size(), 1);

    const ScanStats unchanged = reopen();
    EXPECT_EQ(unchanged.unchanged, 6);
    EXPECT_EQ(unchanged.probed, 0);
    EXPECT_EQ(unchanged.added + unchanged.removed + unchanged.updated, 0);
    EXPECT_EQ(asSet(identifiers(fetch(PHAssetMediaTypeImage, true))), asSet(photos));
    EXPECT_EQ(identifiers(fetch(PHAssetMediaTypeVideo, true)), videos);

    // One added, one removed, one rewritten with other pixels (its size changes).
    writeJpeg("g.jpg", testimg::photoLike(32, 32, 7));
    ASSERT_TRUE(QFile::remove(path("b.JPG")));
    // Taken before a.jpg is rewritten, to compare with the identifier after the next scan.
    const QString aId = [&] {
        for (const PHAssetPtr& asset : fetch(PHAssetMediaTypeImage, true).allObjects())
            if (asset->filePath().endsWith("/a.jpg"))
                return asset->localIdentifier();
        return QString();
    }();
    writeJpeg("a.jpg", testimg::photoLike(80, 20, 9));
    const ScanStats changed = reopen();
    EXPECT_EQ(changed.added, 1);
    EXPECT_EQ(changed.removed, 1);
    EXPECT_EQ(changed.updated, 1);
    // Only the new g.jpg and the rewritten a.jpg are opened. The four unchanged files are c.jpeg,
    // d.png, e.webp and the movie.
    EXPECT_EQ(changed.probed, 2);
    EXPECT_EQ(changed.unchanged, 4);

    // Without this flag the loop would pass even if a.jpg had dropped out of the list.
    bool foundA = false;
    for (const PHAssetPtr& asset : fetch(PHAssetMediaTypeImage, true).allObjects()) {
        EXPECT_FALSE(asset->filePath().endsWith("/b.JPG"));
        if (asset->filePath().endsWith("/a.jpg")) {
            foundA = true;
            EXPECT_EQ(asset->localIdentifier(), aId);
            EXPECT_EQ(asset->pixelWidth(), 80u);
            EXPECT_EQ(asset->pixelHeight(), 20u);
        }
    }
    EXPECT_TRUE(foundA);
    EXPECT_EQ(fetch(PHAssetMediaTypeImage, true).count(), 5u);
}

// An identifier is an upper-case UUID followed by a fixed ending. The pattern is anchored at both
// ends, so nothing may stand before or after it.
TEST_F(IndexTest, LocalIdentifiersHaveTheLibraryForm)
{
    writeJpeg("a.jpg", testimg::photoLike(16, 16));
    copyClip(int(TestClip::NoAudio), "b.mp4");
    reopen();
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/L0/001$");
    const QStringList all = identifiers(fetch(PHAssetMediaTypeImage, true)) + identifiers(fetch(PHAssetMediaTypeVideo, true));
    ASSERT_EQ(all.size(), 2);
    for (const QString& id : all)
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(all[0], all[1]);
}

// A file that cannot be read is logged once, remembered and left alone until it changes. Two good
// files sit beside seven bad ones, so the counters also show that a bad file does not stop the
// scan.
TEST_F(IndexTest, UnreadableFilesAreLeftOutOnceAndTheRestIsListed)
{
    writeJpeg("good.jpg", testimg::photoLike(64, 48));
    copyClip(int(TestClip::Portrait), "good.mov");
    writeBytes("zero.jpg", {});
    writeBytes("text.jpg", "This is a text file, not a photo.\n");
    // A JPEG header (SOI, SOF0) claiming 60000 x 60000 pixels and nothing after it.
    writeBytes("huge.jpg", QByteArray::fromHex("ffd8ffc0000b08ea60ea6001011100"));
    writeBytes("zero.mp4", {});
    writeBytes("text.mov", "This is a text file, not a movie.\n");
    copyClip(int(TestClip::TruncatedIndex), "cut.mp4");
    copyClip(int(TestClip::AudioOnly), "sound.mp4");

    // The console may already hold lines from earlier work, so only those added from here on are
    // examined.
    const int linesBefore = Console::lines().size();
    const ScanStats first = reopen();
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.unreadable, 7);
    EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeImage, true)), QStringList{"good.jpg"});
    EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeVideo, true)), QStringList{"good.mov"});
    const QStringList logged = Console::lines().mid(linesBefore);
    for (const QString name : {"zero.jpg", "text.jpg", "huge.jpg", "zero.mp4", "text.mov", "cut.mp4", "sound.mp4"})
        EXPECT_EQ(logged.filter(name).size(), 1) << name.toStdString();

    // Not read again while they stay as they are.
    const ScanStats second = reopen();
    // The bad files are not opened again, and `unchanged` counts only the two listed ones.
    EXPECT_EQ(second.probed, 0);
    EXPECT_EQ(second.unchanged, 2);

    // Repaired, it is read and listed.
    writeJpeg("text.jpg", testimg::photoLike(20, 10));
    const ScanStats third = reopen();
    EXPECT_EQ(third.probed, 1);
    // Counted as added, not updated, because the file was never listed before.
    EXPECT_EQ(third.added, 1);
    EXPECT_EQ(fetch(PHAssetMediaTypeImage, true).count(), 2u);
}

// What a file contains decides whether it is listed, not its ending: clip.ogg has a picture and is
// listed, while music.ogg has only sound and is not.
TEST_F(IndexTest, MoviesInEveryContainerWithAPictureAreListedAndSoundOnlyFilesAreNot)
{
    struct Case {
        TestClip clip;
        const char* name;
    };
    // Some clips appear under two endings, so each ending is tested and not just each container.
    const Case movies[] = {
        { TestClip::MpegProgram, "program.mpg" }, { TestClip::MpegProgram, "program.mpeg" }, { TestClip::Transport, "stream.ts" },
        { TestClip::Transport, "camera.mts" },    { TestClip::Camcorder, "camera.m2ts" },    { TestClip::OggTheora, "clip.ogv" },
        { TestClip::OggTheora, "clip.ogg" },      { TestClip::WindowsMedia, "clip.wmv" },   { TestClip::Flash, "clip.flv" },
        { TestClip::DvdVob, "VTS_01_1.VOB" },     { TestClip::AviNoLastTime, "clip.avi" },
    };
    QStringList expected;
    for (const Case& c : movies) {
        copyClip(int(c.clip), c.name);
        expected << c.name;
    }
    copyClip(int(TestClip::AudioOnlyOgg), "music.ogg");

    const ScanStats stats = reopen();
    EXPECT_EQ(stats.unreadable, 1); // the music
    QStringList listed = fileNames(fetch(PHAssetMediaTypeVideo, true));
    // Both lists are sorted, since the order of the fetch follows dates that this test does not
    // set.
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    // Their length is the movie's own, whatever clock the container's time stamps run on.
    const auto videos = fetch(PHAssetMediaTypeVideo, true);
    for (std::size_t i = 0; i < videos.count(); ++i) {
        const auto asset = videos.objectAtIndex(i);
        // The bounds are wide because the clips differ in length; a time stamp read in the wrong
        // unit or from a wrong starting point would fall far outside them.
        EXPECT_GT(asset->duration(), 0.8) << fileNames(videos)[int(i)].toStdString();
        EXPECT_LT(asset->duration(), 3.2) << fileNames(videos)[int(i)].toStdString();
    }
}

// The part files hold complete JPEG data, so only their names can keep them out. The name must
// start with the marker: holiday.tessarin-part-2.jpg has it in the middle and is an ordinary
// photo.
TEST_F(IndexTest, UnfinishedWritesAreNeverIndexedButAPersonsPhotoNamedLikeOneIs)
{
    // Whole JPEG bytes under the names the crash-safe writer uses until a write is complete.
    const QByteArray jpeg = testimg::plainJpeg(testimg::photoLike(32, 24));
    writeJpeg("kept.jpg", testimg::photoLike(64, 48));
    writeBytes(".tessarin-part-00000000000000a1", jpeg);
    writeBytes("Tessarin/.tessarin-part-00000000000000a2.jpg", jpeg);
    writeBytes("holiday.tessarin-part-2.jpg", jpeg);

    const ScanStats stats = reopen();
    // Only the two real photos count as files at all; the unfinished ones are passed over before
    // that.
    EXPECT_EQ(stats.files, 2);
    QStringList listed = fileNames(fetch(PHAssetMediaTypeImage, true));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"holiday.tessarin-part-2.jpg", "kept.jpg"}));
}
