// Changes: saving photos and videos into the library, deleting through asset-library URLs with
// the platform's confirmation, the Trash, and the automation listing.
#include "LibraryFixture.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PlatformPrompts.h"
#include "platform/photos/UIImageWriteToSavedPhotosAlbum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

struct Outcome {
    // Raised last in each completion, after the plain fields are written. A waiting test that sees
    // it above zero can then read those fields without a lock. It is a count and not a flag, so a
    // completion that runs twice is noticed.
    std::atomic<int> calls {0};
    bool success = false;
    QString error;
    // Starts as true, so a test that expects false passes only if a completion really ran and
    // cleared it.
    bool onMainThread = true;
};

// A file that is missing or cannot be opened reads as an empty array, the same as an empty file,
// so callers compare with content they know.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a change and waits for its completion (the main queue keeps running meanwhile).
std::shared_ptr<Outcome> change(std::function<void()> block)
{
    // Shared with the completion handler, so the handler has a valid place to write even if it
    // runs after the wait below has given up.
    auto outcome = std::make_shared<Outcome>();
    PHPhotoLibrary::sharedPhotoLibrary()->performChangesCompletionHandler(std::move(block), [outcome](bool success, const QString& error) {
        outcome->success = success;
        outcome->error = error;
        outcome->onMainThread = dispatch_is_main_thread();
        outcome->calls++;
    });
    EXPECT_TRUE(LibraryFixture::waitUntil([&] { return outcome->calls > 0; }));
    // Waiting for idle after the first completion gives a wrongly repeated one time to arrive, so
    // that the checks on calls can catch it.
    EXPECT_TRUE(LibraryFixture::waitIdle());
    return outcome;
}

std::shared_ptr<Outcome> saveImage(const UIImagePtr& image)
{
    auto outcome = std::make_shared<Outcome>();
    UIImageWriteToSavedPhotosAlbum(image, [outcome, image](const UIImagePtr& saved, const QString& error) {
        // Success also requires that the handler gets back the same image object that was passed
        // in, not just an empty error.
        outcome->success = error.isEmpty() && saved == image;
        outcome->error = error;
        outcome->onMainThread = dispatch_is_main_thread();
        outcome->calls++;
    });
    EXPECT_TRUE(LibraryFixture::waitUntil([&] { return outcome->calls > 0; }));
    EXPECT_TRUE(LibraryFixture::waitIdle());
    return outcome;
}

// The URL texts the duplicate finders build (first piece of the identifier, "&extJPG").
std::vector<NSURL> urlsFor(const std::vector<PHAssetPtr>& assets)
{
    std::vector<NSURL> urls;
    for (const PHAssetPtr& asset : assets) {
        // Only the part of the identifier before the first slash goes into the URL. The lookup has
        // to find the asset from that piece alone.
        const QString piece = asset->localIdentifier().split('/', Qt::SkipEmptyParts).first();
        urls.push_back(asset->mediaType() == PHAssetMediaTypeVideo
                           ? *NSURL::URLWithString("assets-library://asset/asset.MOV?id=" + piece + "&extMOV")
                           : *NSURL::URLWithString("assets-library://asset/asset.JPG?id=" + piece + "&extJPG"));
    }
    return urls;
}

// The block holds its own copy of the URLs, so it may run after the caller's list is gone. The
// lookup happens inside the block, so it sees the library as it is when the change runs and not
// when it was requested.
std::function<void()> deleteBlock(const std::vector<NSURL>& urls)
{
    return [urls] { PHAssetChangeRequest::deleteAssets(PHAsset::fetchAssetsWithALAssetURLsOptions(urls, nullptr)); };
}

QJsonObject snapshotEntry(const QString& localIdentifier)
{
    for (const auto& value : PHPhotoLibrary::automationSnapshot())
        if (value.toObject().value("localIdentifier").toString() == localIdentifier)
            return value.toObject();
    // An unknown identifier gives an empty object, in which every value reads as its default, so
    // trashed is false and path is empty.
    return {};
}

} // namespace

class ChangesTest : public LibraryFixture {
protected:
    // Files are written after the base set-up and become assets only through the reopen at the
    // end. The dates rise from a to b to keep, which fixes the fetch order that the tests index
    // into. The two files called same.jpg are there to collide in the Trash.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        writeJpeg("a/same.jpg", testimg::photoLike(64, 48, 1), 1, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
        writeJpeg("b/same.jpg", testimg::photoLike(64, 48, 2), 1, QDateTime(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC));
        writeJpeg("keep.jpg", testimg::photoLike(64, 48, 3), 1, QDateTime(QDate(2020, 1, 3), QTime(0, 0), Qt::UTC));
        copyClip(int(TestClip::NoAudio), "clip one.mp4");
        reopen();
    }
};

// Dark marks on a transparent ground, with a half-transparent band: what a logo with text looks
// like. Over black (what JPEG would make of it) the marks vanish.
QImage darkMarksOnTransparent(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the loop below leaves many untouched, so they need
    // a defined transparent value first.
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At height 40 the quarter line is 10: rows 0 to 9 form the half-transparent band, row
            // 10 stays clear, and from row 11 on columns 0 to 2 of every 8 are dark and opaque.
            if (x % 8 < 3 && y > height / 4)
                image.setPixel(x, y, qRgba(20, 20, 30, 255));
            else if (y < height / 4)
                image.setPixel(x, y, qRgba(200, 40, 40, 128));
        }
    return image;
}

TEST_F(ChangesTest, PhotosAreSavedAsTheyAreSeenTransparencyAsPng)
{
    struct Case {
        const char* name;
        UIImagePtr image;
        const char* extension;
    };
    // After the conversion the image reports an alpha channel although no pixel uses it, so the
    // choice of PNG or JPEG has to come from the pixels and not from the format.
    QImage opaqueArgb = testimg::quadrants(90, 60).convertToFormat(QImage::Format_ARGB32);
    const Case cases[] = {
        {"drawn with transparency", UIImage::imageWithQImage(darkMarksOnTransparent(64, 40)), ".png"},
        {"PNG data with transparency", UIImage::imageWithData(testimg::png(darkMarksOnTransparent(48, 32))), ".png"},
        // a format that could hold transparency but every pixel is opaque
        {"opaque pixels with an alpha channel", UIImage::imageWithQImage(opaqueArgb), ".jpg"},
        {"opaque PNG data", UIImage::imageWithData(testimg::png(testimg::quadrants(40, 30))), ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.image);
        // The new file is found by comparing listings, since its name is not known beforehand. A
        // folder that does not exist yet lists as empty, so the first case needs no special
        // treatment.
        const QStringList before = QDir(path("Tessarin")).entryList(QDir::Files);
        const auto outcome = saveImage(c.image);
        ASSERT_TRUE(outcome->success) << outcome->error.toStdString();
        QStringList added = QDir(path("Tessarin")).entryList(QDir::Files);
        for (const QString& name : before)
            added.removeAll(name);
        // Must stop the test on failure, because added[0] is read right after.
        ASSERT_EQ(added.size(), 1);
        EXPECT_TRUE(added[0].endsWith(c.extension)) << added[0].toStdString();

        const QImage saved = UIImage::imageWithData(readAll(path("Tessarin/" + added[0])))->qImage();
        const QImage seen = c.image->qImage();
        ASSERT_EQ(saved.size(), seen.size());
        if (QString(c.extension) == ".png") {
            // The very pixels the image shows, transparency included.
            ASSERT_TRUE(saved.hasAlphaChannel());
            const QImage a = saved.convertToFormat(QImage::Format_ARGB32);
            const QImage b = seen.convertToFormat(QImage::Format_ARGB32);
            int worst = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    // Keeps the largest difference over all channels and pixels. Colour is ignored
                    // where the shown pixel is fully transparent, as nobody can see it there, but
                    // alpha is compared everywhere.
                    worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)),
                                      qAlpha(q) ? std::abs(qRed(p) - qRed(q)) : 0,
                                      qAlpha(q) ? std::abs(qGreen(p) - qGreen(q)) : 0,
                                      qAlpha(q) ? std::abs(qBlue(p) - qBlue(q)) : 0});
                }
            // One step of difference is accepted for rounding: red 200 at alpha 128 becomes 100
            // when multiplied by its alpha, and 199 when divided back.
            EXPECT_LE(worst, 1);
        } else {
            // JPEG loses detail, so the pixels need only be close. Both sides are brought to the
            // same format without alpha before they are compared.
            EXPECT_GT(testimg::psnr(saved.convertToFormat(QImage::Format_RGB32), seen.convertToFormat(QImage::Format_RGB32)), 30.0);
        }
    }
}

TEST_F(ChangesTest, SavedPhotosAreNewFilesAndComeFirst)
{
    // An image made from JPEG data is saved as those bytes; drawn pixels are encoded.
    const QByteArray jpeg = testimg::plainJpeg(testimg::photoLike(120, 80, 5), 40);
    const UIImagePtr fromData = UIImage::imageWithData(jpeg);
    const UIImagePtr drawn = UIImage::imageWithQImage(testimg::quadrants(90, 60));
    // Taken before saving, so the later count is relative to the photos the fixture put there.
    const auto before = fetch(PHAssetMediaTypeImage, false).count();

    // The same image is saved twice on purpose: equal content must not be merged into one file.
    for (const UIImagePtr& image : {fromData, fromData, drawn}) {
        const auto outcome = saveImage(image);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
        // Completions come on a background thread, so code that touches the interface from one
        // must first switch to the main thread.
        EXPECT_FALSE(outcome->onMainThread);
    }
    const QStringList saved = QDir(path("Tessarin")).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(saved.size(), 3);
    // The number at the end is optional, so names such as IMG_20200103_000000.jpg and
    // IMG_20200103_000000_2.jpg both fit. Without it two saves in the same second could not have
    // separate names.
    for (const QString& name : saved)
        EXPECT_TRUE(QRegularExpression("^IMG_\\d{8}_\\d{6}(_\\d+)?\\.jpg$").match(name).hasMatch()) << name.toStdString();

    const auto photos = fetch(PHAssetMediaTypeImage, false);
    ASSERT_EQ(photos.count(), before + 3);
    // Newest first: the drawn one, then the two copies of the data, each its own file.
    EXPECT_EQ(photos[0]->pixelWidth(), 90u);
    EXPECT_EQ(readAll(photos[1]->filePath()), jpeg);
    EXPECT_EQ(readAll(photos[2]->filePath()), jpeg);
    EXPECT_NE(photos[1]->filePath(), photos[2]->filePath());
    const QImage reread = UIImage::imageWithData(readAll(photos[0]->filePath()))->qImage();
    // The point 20, 15 lies in the upper left quarter of the 90 by 60 picture, well away from the
    // edges at 45 and 30 where JPEG would mix colours. The tolerance of 12 allows for the loss in
    // encoding.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(reread, 20, 15), testimg::quadrantColor(0), 12));

    // Nothing to save, or no access: an error, no file.
    EXPECT_FALSE(saveImage(UIImage::emptyImage())->error.isEmpty());
    // The drawn image was saved without trouble above, so the error that follows can only come
    // from the denied status.
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
    EXPECT_FALSE(saveImage(drawn)->error.isEmpty());
    // Still the three files from before: neither failed save left one behind, not even an empty
    // one.
    EXPECT_EQ(QDir(path("Tessarin")).entryList(QDir::Files).size(), 3);
}

TEST_F(ChangesTest, NewVideosAreCopiesUnderFreeNames)
{
    const QString source = outside() + "/Video_1765771200.mp4";
    ASSERT_TRUE(QFile::copy(TestClips::path(TestClip::Landscape), source));
    // Occupies the name the copy would take, so that overwriting instead of choosing a free name
    // would destroy this text.
    writeBytes("Tessarin/Video_1765771200.mp4", "an unrelated file that must survive");

    // The first round finds the plain name taken and gets _2, the second finds both taken and gets
    // _3.
    for (int round = 0; round < 2; ++round) {
        const auto outcome = change([source] { EXPECT_TRUE(PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(source))); });
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
        EXPECT_FALSE(outcome->onMainThread);
    }
    EXPECT_EQ(readAll(path("Tessarin/Video_1765771200.mp4")), "an unrelated file that must survive");
    EXPECT_EQ(readAll(path("Tessarin/Video_1765771200_2.mp4")), readAll(source));
    EXPECT_EQ(readAll(path("Tessarin/Video_1765771200_3.mp4")), readAll(source));
    EXPECT_TRUE(QFile::exists(source));
    // The underscore at the end of the filter leaves out the unrelated file, whose digits are
    // followed by a dot, and counts only the two copies. They are listed without a reopen.
    EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeVideo, true)).filter("Video_1765771200_").size(), 2);

    // Not a movie: the change fails and nothing is copied.
    const QString text = outside() + "/notes.mp4";
    { QFile f(text); f.open(QIODevice::WriteOnly); f.write("text"); }
    // The result of the request is not looked at inside the block. The failure has to reach the
    // caller through the completion.
    const auto failed = change([text] { PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(text)); });
    EXPECT_EQ(failed->calls, 1);
    EXPECT_FALSE(failed->success);
    EXPECT_FALSE(failed->error.isEmpty());
    EXPECT_FALSE(QFile::exists(path("Tessarin/notes.mp4")));

    // Outside a change block a request does nothing.
    EXPECT_FALSE(PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(source)));
}

TEST_F(ChangesTest, ConfirmedDeletionMovesFilesToTheTrash)
{
    std::vector<PromptRequest> asked;
    // Answers within the call itself, so the change must cope with a reply that comes before the
    // presenter has returned.
    PlatformPrompts::setPresenter([&asked](const PromptRequest& request, PlatformPrompts::Answer answer) {
        EXPECT_TRUE(dispatch_is_main_thread());
        asked.push_back(request);
        answer(true);
    });
    const auto photos = fetch(PHAssetMediaTypeImage, true);   // a/same.jpg, b/same.jpg, keep.jpg
    const PHAssetPtr video = fetch(PHAssetMediaTypeVideo, true).firstObject();
    const std::vector<PHAssetPtr> doomed {photos[0], photos[1], video};
    // Paths are copied before the deletion, because they are needed afterwards to check that the
    // files are gone, to compare with the Trash records and to put the clip back.
    const QStringList originals {photos[0]->filePath(), photos[1]->filePath(), video->filePath()};

    const auto outcome = change(deleteBlock(urlsFor(doomed)));
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->success) << outcome->error.toStdString();
    EXPECT_FALSE(outcome->onMainThread);
    // One question covers the whole change, however many assets it deletes.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, PromptRequest::Kind::DeleteAssets);
    // Photos and a video together are called items. The declined deletion below, with two photos
    // only, asks about photos instead.
    EXPECT_EQ(asked[0].title, QString::fromUtf8("Allow \u201CTessarin\u201D to delete 3 items?"));
    EXPECT_EQ(asked[0].acceptTitle, "Delete");
    EXPECT_EQ(asked[0].declineTitle, "Don't Allow");

    EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeImage, true)), QStringList{"keep.jpg"});
    EXPECT_EQ(fetch(PHAssetMediaTypeVideo, true).count(), 0u);
    for (const QString& original : originals)
        EXPECT_FALSE(QFile::exists(original));
    // Same names from two folders: both kept, the second under a new name.
    const QStringList trashed = QDir(trash() + "/files").entryList(QDir::Files, QDir::Name);
    // The added number goes before the extension, so same.jpg becomes same.2.jpg and keeps its
    // type. It is listed first because the digit sorts before the letter j.
    EXPECT_EQ(trashed, (QStringList{"clip one.mp4", "same.2.jpg", "same.jpg"}));
    // Anchored at both ends, so the record must consist of exactly these three lines, with the
    // original path and the time of deletion captured.
    const QRegularExpression infoForm("^\\[Trash Info\\]\nPath=(.+)\nDeletionDate=(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\n$");
    QStringList recorded;
    for (const QString& name : trashed) {
        const auto match = infoForm.match(QString::fromUtf8(readAll(trash() + "/info/" + name + ".trashinfo")));
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        // Decoded back to a plain path, so that it can be compared with the original, including
        // the space in the clip's name.
        recorded << QUrl::fromPercentEncoding(match.captured(1).toUtf8());
        EXPECT_FALSE(match.captured(1).contains(' '));   // percent-encoded
        // The recorded time has no zone and is read as local time, so a record written in UTC
        // would fail wherever the two differ. Two minutes either way allow for a slow run.
        EXPECT_LE(std::abs(QDateTime::fromString(match.captured(2), Qt::ISODate).secsTo(QDateTime::currentDateTime())), 120);
    }
    // The records follow the order of names in the Trash and the originals the order of the fetch,
    // so both are sorted before they are compared.
    recorded.sort();
    QStringList expected = originals;
    expected.sort();
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(readAll(trash() + "/files/same.jpg").isEmpty(), false);

    // The automation listing keeps them, marked, at their place in the Trash.
    const QJsonObject entry = snapshotEntry(video->localIdentifier());
    EXPECT_TRUE(entry.value("trashed").toBool());
    EXPECT_EQ(entry.value("path").toString(), trash() + "/files/clip one.mp4");
    EXPECT_EQ(entry.value("originalFilename").toString(), "clip one.mp4");
    // The listing gives the media type as a number, and a video has 2.
    EXPECT_EQ(entry.value("mediaType").toInt(), 2);
    EXPECT_FALSE(snapshotEntry(photos[2]->localIdentifier()).value("trashed").toBool());
    // Three photos and one clip: items in the Trash stay in the listing although fetches no longer
    // return them.
    EXPECT_EQ(PHPhotoLibrary::automationSnapshot().size(), 4);

    // Deleting them again: nothing left to delete, no question, success.
    const auto again = change(deleteBlock(urlsFor(doomed)));
    EXPECT_TRUE(again->success);
    // Still the one question from the first deletion.
    EXPECT_EQ(asked.size(), 1u);

    // Restored from the Trash by a file manager: back with the same identifier at the next start.
    ASSERT_TRUE(QFile::rename(trash() + "/files/clip one.mp4", originals[2]));
    // A file manager removes the record along with the file, so the test does the same before the
    // library starts again.
    QFile::remove(trash() + "/info/clip one.mp4.trashinfo");
    const ScanStats stats = reopen();
    EXPECT_EQ(stats.restored, 1);
    EXPECT_EQ(identifiers(fetch(PHAssetMediaTypeVideo, true)), QStringList{video->localIdentifier()});
    // Still four, so the restored clip took up its old entry again and was not added as a fifth.
    EXPECT_EQ(PHPhotoLibrary::automationSnapshot().size(), 4);
}

TEST_F(ChangesTest, DeclinedDeletionChangesNothing)
{
    int asked = 0;
    PlatformPrompts::setPresenter([&asked](const PromptRequest& request, PlatformPrompts::Answer answer) {
        ++asked;
        EXPECT_EQ(request.title, QString::fromUtf8("Allow \u201CTessarin\u201D to delete 2 photos?"));
        answer(false);
        answer(true);   // a second answer is ignored
    });
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    // Order and identifiers are recorded beforehand, so the later comparison notices a photo that
    // was lost, moved or given a new identity.
    const QStringList before = identifiers(photos);
    const QByteArray bytes = readAll(photos[0]->filePath());
    const std::vector<NSURL> urls = urlsFor({photos[0], photos[1]});
    const QString videoURL = "assets-library://asset/asset.MOV?id=" + fetch(PHAssetMediaTypeVideo, true)[0]->localIdentifier().section('/', 0, 0) + "&extMOV";

    // The block asks for a new video and a deletion together. Declining the deletion must drop the
    // whole change, including the video, which needs no question of its own.
    const auto outcome = change([urls, videoURL] {
        PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(NSURL::fileURLWithPath(TestClips::path(TestClip::Landscape)));
        PHAssetChangeRequest::deleteAssets(PHAsset::fetchAssetsWithALAssetURLsOptions(urls, nullptr));
    });
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_FALSE(outcome->success);
    EXPECT_FALSE(outcome->error.isEmpty());
    // Counts questions, not answers: the second answer must not bring up another one.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(identifiers(fetch(PHAssetMediaTypeImage, true)), before);
    EXPECT_EQ(readAll(photos[0]->filePath()), bytes);
    // Passes if the folder is missing or empty. Either way no copy of the video was left there.
    EXPECT_FALSE(QDir(path("Tessarin")).exists() && !QDir(path("Tessarin")).isEmpty());
    EXPECT_TRUE(QDir(trash() + "/files").entryList(QDir::Files).isEmpty());
    for (const auto& value : PHPhotoLibrary::automationSnapshot())
        EXPECT_FALSE(value.toObject().value("trashed").toBool());
}

TEST_F(ChangesTest, AnItemWhoseFileIsGoneIsNamedAmongTheItemsNotDeleted)
{
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    // The name is read while the file still exists, and the expected message is built from it.
    const QString gone = QFileInfo(photos[0]->filePath()).fileName();
    // Removed without telling the library and without a reopen, so the photo is still listed and
    // its URL still finds it.
    ASSERT_TRUE(QFile::remove(photos[0]->filePath()));
    const auto outcome = change(deleteBlock(urlsFor({photos[0], photos[1]})));
    EXPECT_FALSE(outcome->success);
    // One failure does not undo or stop the rest: the second photo is moved, the change as a whole
    // still reports failure, and the text says how many went each way and which one did not.
    EXPECT_EQ(outcome->error, "1 item was moved to the Trash. 1 item was not deleted: \u201C" + gone
                                  + "\u201D (it was moved, renamed or deleted after it was listed).");
    // Both photos have left the listing, the one that was deleted and the one whose file was
    // already missing.
    EXPECT_EQ(fileNames(fetch(PHAssetMediaTypeImage, true)), QStringList{"keep.jpg"});
    // The only file here comes from folder b. With no other same.jpg in the Trash it keeps its
    // name.
    EXPECT_EQ(QDir(trash() + "/files").entryList(QDir::Files), QStringList{"same.jpg"});
}

TEST_F(ChangesTest, ChangesRunOneAfterAnotherEachCompletingOnce)
{
    // Fetched once before any change, so the indexes 0 to 2 keep meaning the same photos while the
    // deletions run.
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    std::vector<int> order;
    // Completions run off the main thread, so the shared list is guarded against two of them
    // adding to it at once.
    std::mutex orderMutex;
    for (int i = 0; i < 3; ++i) {
        auto outcome = std::make_shared<Outcome>();
        outcomes.push_back(outcome);
        const std::vector<NSURL> urls = urlsFor({photos[std::size_t(i)]});
        // Each change is handed over without waiting for the one before, so all three can be
        // pending together. The index and outcome are captured by value because they end with each
        // turn of the loop, while the list and its lock outlive it.
        PHPhotoLibrary::sharedPhotoLibrary()->performChangesCompletionHandler(deleteBlock(urls), [&, i, outcome](bool success, const QString&) {
            std::lock_guard lock(orderMutex);
            order.push_back(i);
            outcome->success = success;
            outcome->calls++;
        });
    }
    // Waits for the last change only. If the changes ran out of order, the list compared below
    // would show it.
    ASSERT_TRUE(waitUntil([&] { return outcomes[2]->calls > 0; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->success);
    }
    EXPECT_EQ(fetch(PHAssetMediaTypeImage, true).count(), 0u);
}

using AuthorizationTest = LibraryFixture;

TEST_F(AuthorizationTest, TheFirstRequestAsksAndTheAnswerIsRemembered)
{
    for (bool allow : {true, false}) {
        // Removing the preferences forgets the remembered answer, so each pass starts as a first
        // launch. The configure that follows makes the library read them again.
        QDir(AppPaths::preferences()).removeRecursively();
        configure();
        ASSERT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusNotDetermined);
        int prompts = 0;
        // Keeps the answer for later instead of giving it at once. The question stays open while
        // the second request arrives, and the test decides when it is settled.
        PlatformPrompts::Answer pending;
        PlatformPrompts::setPresenter([&](const PromptRequest& request, PlatformPrompts::Answer answer) {
            ++prompts;
            EXPECT_EQ(request.kind, PromptRequest::Kind::PhotosAccess);
            EXPECT_EQ(request.title, QString::fromUtf8("\u201CTessarin\u201D Would Like to Access Your Photos"));
            EXPECT_EQ(request.acceptTitle, "Allow");
            EXPECT_EQ(request.declineTitle, "Don't Allow");
            pending = answer;
        });
        // Two requests while the question is up share it; each handler runs once, off main.
        std::atomic<int> calls {0};
        std::atomic<bool> offMain {true};
        // One slot for each handler, so the two never write to the same place. Both start
        // undetermined, which shows if a handler was never given the answer.
        std::vector<PHAuthorizationStatus> statuses(2, PHAuthorizationStatusNotDetermined);
        for (int i = 0; i < 2; ++i)
            PHPhotoLibrary::requestAuthorization([&, i](PHAuthorizationStatus status) {
                statuses[std::size_t(i)] = status;
                offMain = offMain && !dispatch_is_main_thread();
                calls++;
            });
        ASSERT_TRUE(waitUntil([&] { return bool(pending); }));
        // The question is up but not answered, so no handler may have run yet.
        EXPECT_EQ(calls, 0);
        pending(allow);
        ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
        ASSERT_TRUE(waitIdle());
        const PHAuthorizationStatus expected = allow ? PHAuthorizationStatusAuthorized : PHAuthorizationStatusDenied;
        EXPECT_EQ(calls, 2);
        EXPECT_TRUE(offMain);
        EXPECT_EQ(statuses, (std::vector<PHAuthorizationStatus>{expected, expected}));
        // Two requests, one question: the second joined the one already open.
        EXPECT_EQ(prompts, 1);

        // A new start reads the answer back, and does not ask again.
        configure();
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), expected);
        std::atomic<int> later {0};
        PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) {
            EXPECT_EQ(status, expected);
            later++;
        });
        // A remembered status still reaches the handler, so callers need no separate path for the
        // case where no question is asked.
        ASSERT_TRUE(waitUntil([&] { return later == 1; }));
        EXPECT_EQ(prompts, 1);
        // The presenter refers to prompts and pending, which end with this pass, so it has to be
        // removed before they do.
        PlatformPrompts::setPresenter(nullptr);
    }
}

TEST_F(AuthorizationTest, TheLaunchOptionPresetsTheStatusAndTheSettingsPageChangesIt)
{
    // Sets the remembered status that the options are measured against. An option that is not
    // recognised falls back to it, which is why nonsense is expected to give authorized.
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    struct Case {
        QString option;
        PHAuthorizationStatus expected;
    };
    // Each option replaces the status for one start only. Authorized and nonsense end in the same
    // status, the first by its own value and the second through the remembered one.
    for (const Case& c : {Case{"denied", PHAuthorizationStatusDenied}, Case{"restricted", PHAuthorizationStatusRestricted},
                          Case{"not-determined", PHAuthorizationStatusNotDetermined}, Case{"authorized", PHAuthorizationStatusAuthorized},
                          Case{"limited", PHAuthorizationStatusLimited}, Case{"nonsense", PHAuthorizationStatusAuthorized}}) {
        configure(c.option);
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), c.expected) << c.option.toStdString();
    }
    // The preset does not change what is remembered.
    configure();
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);

    // The settings page's change is remembered.
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
    // Starts again without an option, so the status can only come from what was stored.
    configure();
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusDenied);
    // And a status already decided is answered at once, without asking.
    PlatformPrompts::setDefaultAnswer(true);
    std::atomic<int> calls {0};
    // The default answer is to accept, so a question would have led to authorized. Getting denied
    // shows that the stored status was used.
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) {
        EXPECT_EQ(status, PHAuthorizationStatusDenied);
        calls++;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
}

TEST_F(AuthorizationTest, WithoutAPresenterTheDefaultAnswerApplies)
{
    // Both defaults are tried, so a fixed result cannot pass. The preferences are removed each
    // time, because the status remembered from the first pass would answer the second.
    for (bool accept : {false, true}) {
        QDir(AppPaths::preferences()).removeRecursively();
        configure();
        // With no presenter there is nobody to ask, and the request must still finish instead of
        // waiting for an answer.
        PlatformPrompts::setPresenter(nullptr);
        PlatformPrompts::setDefaultAnswer(accept);
        std::atomic<int> calls {0};
        PHAuthorizationStatus got = PHAuthorizationStatusNotDetermined;
        PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) {
            // Written before the counter goes up, so the test reads the status only after it has
            // been stored.
            got = status;
            calls++;
        });
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        EXPECT_EQ(got, accept ? PHAuthorizationStatusAuthorized : PHAuthorizationStatusDenied);
    }
}
