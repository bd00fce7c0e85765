// Image requests: sizes for fit and fill, full size, upright pictures, synchronous and
// asynchronous delivery (exactly once), the thumbnail cache, and items that give no picture.
#include "LibraryFixture.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/photos/PHImageManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

// Filled by the result handler, which may run on another thread, and read by the test. Only
// `calls` is atomic: the handler raises it last, so a test that has seen it above 0 can also read
// the plain fields written before it.
struct Delivery {
    std::atomic<int> calls {0};
    UIImagePtr image;
    QVariantMap info;
    bool onMainThread = false;
    Qt::HANDLE thread = nullptr;
};

// The delivery mode is left as the class sets it; only the synchronous flag is chosen here.
PHImageRequestOptionsPtr synchronousOptions(bool synchronous)
{
    auto options = std::make_shared<PHImageRequestOptions>();
    options->setSynchronous(synchronous);
    return options;
}

PHImageRequestOptionsPtr highQualityOptions()
{
    auto options = std::make_shared<PHImageRequestOptions>();
    options->setDeliveryMode(PHImageRequestOptionsDeliveryModeHighQualityFormat);
    return options;
}

// Requests and, for asynchronous requests, waits for the handler and then for quiet, so a
// second call would have been seen.
std::shared_ptr<Delivery> request(const PHAssetPtr& asset, QSizeF target, PHImageContentMode mode, const PHImageRequestOptionsPtr& options)
{
    // The handler holds its own reference, so a call that comes after this function has given up
    // waiting still writes to live memory.
    auto delivery = std::make_shared<Delivery>();
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, target, mode, options, [delivery](UIImagePtr image, const QVariantMap& info) {
            delivery->image = image;
            delivery->info = info;
            delivery->onMainThread = dispatch_is_main_thread();
            delivery->thread = QThread::currentThreadId();
            // Must stay the last statement: the wait below returns as soon as this is above 0, and
            // the caller then reads the other fields.
            delivery->calls++;
        });
    // Null options count as asynchronous. A synchronous request gets no wait at all, so a count of
    // 1 in the tests also proves that the handler ran before the request returned.
    if (!options || !options->synchronous()) {
        EXPECT_TRUE(LibraryFixture::waitUntil([&] { return delivery->calls > 0; }));
        EXPECT_TRUE(LibraryFixture::waitIdle());
    }
    return delivery;
}

QSize pixelSizeOf(const UIImagePtr& image)
{
    // A missing image gives the invalid size (-1, -1), which equals no expected size, so a
    // comparison fails instead of dereferencing null.
    return image ? image->qImage().size() : QSize();
}

} // namespace

// Gives each test two indexed photos of the same four-quadrant picture, one 1200 x 900 and one 900
// x 1200. The capture dates, 2020 and 2021, fix their order: an ascending fetch returns the
// landscape one first, and SetUp() and the cache test rely on that.
class ImageRequestTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        writeJpeg("landscape.jpg", testimg::quadrants(1200, 900), 1, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
        writeJpeg("portrait.jpg", testimg::quadrants(900, 1200), 1, QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC));
        // The files were written behind the library's back, so it has to scan again before fetch()
        // can list them.
        reopen();
        const auto photos = fetch(PHAssetMediaTypeImage, true);
        landscape = photos[0];
        portrait = photos[1];
    }
    PHAssetPtr landscape;
    PHAssetPtr portrait;
};

// Checks the size arithmetic for both content modes, delivered both ways. Fit uses the smaller of
// the two scales and fill the larger, and the aspect ratio is kept without cropping, so a filled
// picture may be larger than the target on one side.
TEST_F(ImageRequestTest, SizesFollowTheContentMode)
{
    struct Case {
        bool portraitItem;
        QSizeF target;
        PHImageContentMode mode;
        QSize expected;
    };
    // For the 1200 x 900 photo and a 300 x 300 target the scales are 0.25 and 0.333: fit gives 300
    // x 225, fill gives 400 x 300. For the 900 x 1200 photo filling 100 x 100, the larger scale is
    // 1/9, so the height is 133.3, rounded to 133. A 1000 x 10 fill takes 1000 / 1200, which gives
    // 1000 x 750.
    const Case cases[] = {
        {false, {300, 300}, PHImageContentModeAspectFit, {300, 225}},
        {false, {300, 300}, PHImageContentModeAspectFill, {400, 300}},
        {true, {300, 300}, PHImageContentModeAspectFit, {225, 300}},
        {true, {100, 100}, PHImageContentModeAspectFill, {100, 133}},
        {false, {172.5, 172.5}, PHImageContentModeAspectFill, {231, 173}},   // 173 / 900 × 1200 = 230.7
        {false, {600, 100}, PHImageContentModeAspectFit, {133, 100}},
        {false, {5000, 5000}, PHImageContentModeAspectFit, {1200, 900}},     // never larger than the item
        {false, {1000, 10}, PHImageContentModeAspectFill, {1000, 750}},
        {false, PHImageManagerMaximumSize, PHImageContentModeAspectFit, {1200, 900}},
        {true, PHImageManagerMaximumSize, PHImageContentModeAspectFill, {900, 1200}},
    };
    for (const Case& c : cases) {
        for (bool synchronous : {true, false}) {
            const auto delivery = request(c.portraitItem ? portrait : landscape, c.target, c.mode, synchronousOptions(synchronous));
            EXPECT_EQ(delivery->calls, 1);
            // An ASSERT, because the next lines dereference the image.
            ASSERT_TRUE(delivery->image) << c.target.width() << "x" << c.target.height();
            // The image's own size and its pixel size must both match, so one point is one pixel
            // here.
            EXPECT_EQ(delivery->image->size().toSize(), c.expected) << c.target.width() << "x" << c.target.height() << " mode " << c.mode;
            EXPECT_EQ(pixelSizeOf(delivery->image), c.expected);
            EXPECT_FALSE(delivery->info.contains(PHImageErrorKey));
            EXPECT_FALSE(delivery->info.value(PHImageResultIsDegradedKey).toBool());
        }
    }
    // The picture is the item's: each quadrant keeps its colour.
    const QImage picture = request(landscape, {300, 300}, PHImageContentModeAspectFit, synchronousOptions(true))->image->qImage();
    // The picture is 300 x 225, so (75, 56) is the middle of the top left quadrant, number 0, and
    // (225, 168) the middle of the bottom right one, number 3. The tolerance of 24 leaves room for
    // JPEG loss and scaling.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(picture, 75, 56), testimg::quadrantColor(0), 24));
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(picture, 225, 168), testimg::quadrantColor(3), 24));
}

TEST_F(ImageRequestTest, SynchronousRequestsDeliverBeforeReturningOnTheCallingThread)
{
    const Qt::HANDLE caller = QThread::currentThreadId();
    // One scaled request and one for the full size, since both must keep to the calling thread.
    for (QSizeF target : {QSizeF(300, 300), PHImageManagerMaximumSize}) {
        const auto delivery = request(landscape, target, PHImageContentModeAspectFit, synchronousOptions(true));
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_EQ(delivery->thread, caller);
        EXPECT_TRUE(delivery->image);
    }
}

TEST_F(ImageRequestTest, AsynchronousRequestsDeliverOnceOffTheMainThread)
{
    // Explicitly asynchronous, high quality with the synchronous flag untouched, and no options at
    // all: the three must behave alike, with one call and the final size at once.
    for (const auto& options : {synchronousOptions(false), highQualityOptions(), PHImageRequestOptionsPtr()}) {
        const auto delivery = request(portrait, {100, 100}, PHImageContentModeAspectFill, options);
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_FALSE(delivery->onMainThread);
        EXPECT_EQ(pixelSizeOf(delivery->image), QSize(100, 133));
    }
    // Many at once: each handler exactly once.
    std::vector<std::shared_ptr<Delivery>> deliveries;
    // The target grows with i from 50 to 73 and the item alternates, so no two of the 24 requests
    // ask for the same picture.
    for (int i = 0; i < 24; ++i) {
        auto delivery = std::make_shared<Delivery>();
        deliveries.push_back(delivery);
        PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
            i % 2 ? landscape : portrait, QSizeF(50 + i, 50 + i), PHImageContentModeAspectFill, highQualityOptions(),
            [delivery](UIImagePtr image, const QVariantMap&) {
                delivery->image = image;
                delivery->calls++;
            });
    }
    // Waiting for idle, not for a count of 24, also gives a surplus call time to show up.
    ASSERT_TRUE(waitIdle());
    for (const auto& delivery : deliveries) {
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_TRUE(delivery->image);
    }
}

// Shows the cache rule from both sides: the same file size and modification time give the stored
// picture even though the pixels differ, and a new time gives a new picture.
TEST_F(ImageRequestTest, ThumbnailsAreCachedOnDiskByFileSizeAndTime)
{
    const QString file = landscape->filePath();
    const QDateTime modified(QDate(2022, 2, 2), QTime(2, 2), Qt::UTC);
    // A fixed time can be put back exactly after the file is rewritten below. The item stays first
    // in the fetch, because its capture date of 2020 decides the order and not the file time.
    setModified(file, modified);
    reopen();
    landscape = fetch(PHAssetMediaTypeImage, true)[0];
    const auto first = request(landscape, {300, 300}, PHImageContentModeAspectFit, synchronousOptions(true));
    ASSERT_TRUE(first->image);
    ASSERT_TRUE(waitIdle());   // the disk entry is written in the background
    int entries = 0;
    // The iterator advances in the loop's step, so the body runs once for each file. Only one
    // picture of one item has been requested, hence one entry.
    for (QDirIterator it(PhotoLibraryCore::shared()->thumbnails().folder(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++entries;
    EXPECT_EQ(entries, 1);

    // Other pixels under the same size and time: a new start still shows the cached picture,
    // which proves the picture came from the disk cache and not from the file.
    const QByteArray original = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Inverting changes the colour of each quadrant, so a single sample tells the old picture from
    // the new one.
    QImage inverted = testimg::quadrants(1200, 900);
    inverted.invertPixels();
    // The lower quality makes the new file smaller than the original, which leaves room for the
    // padding below.
    QByteArray other = testimg::plainJpeg(inverted, 50);
    ASSERT_LE(other.size(), original.size());
    // Zero bytes after the end of the JPEG data bring the file to exactly the original size.
    // Decoders stop at the end marker, so the picture is not affected.
    other.append(QByteArray(original.size() - other.size(), '\0'));
    writeBytes("landscape.jpg", other);
    // Writing moved the modification time; without putting it back the cached picture would not be
    // used and the check below would fail.
    setModified(file, modified);
    reopen();
    // The index reads the rewritten file again (its change time moved) and dates it by its
    // file time now that it has no capture date, so it is found by its path, not its place.
    const auto itemOfFile = [&file] {
        // Gives null when the file is not listed, which the ASSERT below turns into a clear
        // failure.
        for (const PHAssetPtr& asset : fetch(PHAssetMediaTypeImage, true).allObjects())
            if (asset->filePath() == file)
                return asset;
        return PHAssetPtr();
    };
    ASSERT_TRUE(itemOfFile());
    const QImage cached = request(itemOfFile(), {300, 300}, PHImageContentModeAspectFit, synchronousOptions(true))->image->qImage();
    // Still the colour from before the inversion, although the file now holds other pixels.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(cached, 75, 56), testimg::quadrantColor(0), 24));

    // A new modification time: a new picture.
    setModified(file, modified.addSecs(60));
    // There is no reopen() after the time was changed, so the new time has to be noticed without
    // another scan.
    const QImage fresh = request(itemOfFile(), {300, 300}, PHImageContentModeAspectFit, synchronousOptions(true))->image->qImage();
    EXPECT_FALSE(testimg::colorNear(testimg::meanColor(fresh, 75, 56), testimg::quadrantColor(0), 24));
}

// Covers three items that can give no picture: a file cut short, a file that has gone and a null
// item. Each must call its handler exactly once, with an error text and no image, and must not
// disturb requests for other items.
TEST_F(ImageRequestTest, ItemsWithoutAPictureGiveNoImageOnceAndTheRestStillWork)
{
    // Whole JPEG first, so it is listed; then cut in half, and another one removed.
    const QString cut = landscape->filePath();
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();
    // The test keeps the old `portrait` object, so it can still ask for an item whose file no
    // longer exists.
    ASSERT_TRUE(QFile::remove(portrait->filePath()));
    writeJpeg("fine.jpg", testimg::photoLike(64, 48));
    reopen();   // the cut file is read again (size changed): its header still reads
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    // The cut photo and fine.jpg; the removed one is no longer listed.
    ASSERT_EQ(photos.count(), 2u);
    // Told apart by path, so the test does not depend on how the two dates sort.
    const PHAssetPtr damaged = photos[0]->filePath() == cut ? photos[0] : photos[1];
    const PHAssetPtr fine = photos[0]->filePath() == cut ? photos[1] : photos[0];

    for (QSizeF target : {QSizeF(300, 300), PHImageManagerMaximumSize}) {
        for (bool synchronous : {true, false}) {
            for (const PHAssetPtr& asset : {damaged, portrait, PHAssetPtr()}) {
                const auto delivery = request(asset, target, PHImageContentModeAspectFit, synchronousOptions(synchronous));
                EXPECT_EQ(delivery->calls, 1);
                EXPECT_FALSE(delivery->image);
                EXPECT_FALSE(delivery->info.value(PHImageErrorKey).toString().isEmpty());
            }
            // Asked right after the three failures, so a failed request that blocked or upset
            // later ones would show here.
            EXPECT_TRUE(request(fine, target, PHImageContentModeAspectFit, synchronousOptions(synchronous))->image);
        }
    }
    // An empty target gives no picture, even for a whole file.
    EXPECT_FALSE(request(fine, {0, 0}, PHImageContentModeAspectFit, synchronousOptions(true))->image);
}

// The pixels are looked at only after the file has been removed, so an image that put off opening
// its file until then would fail here.
TEST_F(ImageRequestTest, FullSizePhotosStayWholeWhenTheFileGoes)
{
    const auto delivery = request(landscape, PHImageManagerMaximumSize, PHImageContentModeAspectFit, synchronousOptions(true));
    ASSERT_TRUE(delivery->image);
    ASSERT_TRUE(QFile::remove(landscape->filePath()));
    const QImage pixels = delivery->image->qImage();
    ASSERT_EQ(pixels.size(), QSize(1200, 900));
    // This point lies in the bottom right quadrant, which starts at (600, 450), and close to the
    // last rows, so a picture decoded only in part would not match.
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(pixels, 1100, 800), testimg::quadrantColor(3), 24));
}

using OrientationTest = LibraryFixture;

// Writes the same upright picture in each of the eight EXIF orientations and expects the same
// result from all of them, in the indexed size as well as in the drawn pixels.
TEST_F(OrientationTest, EveryExifOrientationGivesUprightAssetsAndPictures)
{
    // The sides differ on purpose: orientations 5 to 8 are stored with width and height swapped,
    // and a square picture would hide a missing swap.
    const QImage upright = testimg::quadrants(160, 120);
    // The day of the capture date equals the orientation, so in the ascending fetch photos[i] is
    // the file with orientation i + 1.
    for (int orientation = 1; orientation <= 8; ++orientation)
        writeJpeg(QString("o%1.jpg").arg(orientation), upright, orientation, QDateTime(QDate(2020, 1, orientation), QTime(0, 0), Qt::UTC));
    reopen();
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    ASSERT_EQ(photos.count(), 8u);
    for (std::size_t i = 0; i < photos.count(); ++i) {
        const PHAssetPtr asset = photos[i];
        EXPECT_EQ(asset->pixelWidth(), 160u) << "orientation " << i + 1;
        EXPECT_EQ(asset->pixelHeight(), 120u) << "orientation " << i + 1;
        // 80 x 80 asks for a scaled picture of 80 x 60, the maximum size for the full 160 x 120;
        // both must come out upright.
        for (QSizeF target : {QSizeF(80, 80), PHImageManagerMaximumSize}) {
            const QImage picture = request(asset, target, PHImageContentModeAspectFit, synchronousOptions(true))->image->qImage();
            ASSERT_FALSE(picture.isNull());
            EXPECT_GT(picture.width(), picture.height());
            const int w = picture.width(), h = picture.height();
            // Listed in the order of the quadrant numbers: top left, top right, bottom left,
            // bottom right. For 80 x 60 they are (20, 15), (60, 15), (20, 45) and (60, 45).
            // Testing all four shows mirroring as well as turning.
            const QPoint centres[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
            for (int q = 0; q < 4; ++q)
                EXPECT_TRUE(testimg::colorNear(testimg::meanColor(picture, centres[q].x(), centres[q].y(), 3, 3), testimg::quadrantColor(q), 32))
                    << "orientation " << i + 1 << " quadrant " << q << " width " << w;
        }
    }
}

TEST_F(OrientationTest, HeicPhotosAreIndexedAndDrawnUpright)
{
    // Skipped, not failed: the encoder is needed only to make the test files.
    if (!testimg::canEncodeHeic())
        GTEST_SKIP() << "libheif has no HEVC encoder on this machine, so no HEIC test file can be made";
    // Stored turned for orientation 6, so the upright size of 160 x 120 appears only if the
    // orientation is applied exactly once.
    writeBytes("turned.heic", testimg::heic(testimg::storedFor(testimg::quadrants(160, 120), 6), 6));
    // The upper-case ending also checks that the match on the file name ignores case.
    writeBytes("plain.HEIF", testimg::heic(testimg::quadrants(64, 48)));
    reopen();
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    ASSERT_EQ(photos.count(), 2u);
    for (const PHAssetPtr& asset : photos.allObjects()) {
        const bool turned = asset->filePath().endsWith("turned.heic");
        EXPECT_EQ(asset->pixelWidth(), turned ? 160u : 64u);
        EXPECT_EQ(asset->pixelHeight(), turned ? 120u : 48u);
        const QImage picture = request(asset, {40, 40}, PHImageContentModeAspectFit, synchronousOptions(true))->image->qImage();
        // 160 x 120 and 64 x 48 are both 4:3, so either photo fits 40 x 40 as 40 x 30. The
        // quadrant middles are then near (10, 7) and (30, 22).
        ASSERT_EQ(picture.size(), QSize(40, 30));
        EXPECT_TRUE(testimg::colorNear(testimg::meanColor(picture, 10, 7, 3, 3), testimg::quadrantColor(0), 40));
        EXPECT_TRUE(testimg::colorNear(testimg::meanColor(picture, 30, 22, 3, 3), testimg::quadrantColor(3), 40));
    }
}

using VideoRequestTest = LibraryFixture;

TEST_F(VideoRequestTest, VideosGiveUprightStillsAndTheirReadableFile)
{
    copyClip(int(TestClip::Portrait), "portrait.mov");
    writeJpeg("photo.jpg", testimg::photoLike(32, 32));
    reopen();
    const PHAssetPtr video = fetch(PHAssetMediaTypeVideo, true).firstObject();
    ASSERT_TRUE(video);
    for (bool synchronous : {true, false}) {
        // Stored 160x90, left half red and right half blue, turned a quarter clockwise.
        const auto still = request(video, {300, 300}, PHImageContentModeAspectFit, synchronousOptions(synchronous));
        ASSERT_TRUE(still->image);
        const QImage picture = still->image->qImage();
        // The target is larger than the film, so the still keeps its own size of 90 x 160. The
        // clockwise turn moves the stored left half to the top: red at y = 30, blue at y = 130.
        EXPECT_EQ(picture.size(), QSize(90, 160));
        EXPECT_GT(qRed(picture.pixel(45, 30)), 160);
        EXPECT_GT(qBlue(picture.pixel(45, 130)), 160);
        // Fill takes the larger of 45 / 90 and 45 / 160, which is 0.5, and so gives 45 x 80.
        EXPECT_EQ(request(video, {45, 45}, PHImageContentModeAspectFill, synchronousOptions(synchronous))->image->qImage().size(), QSize(45, 80));
    }

    // `onMainThread` starts as true, so the check below passes only if the handler has really
    // cleared it.
    struct MovieDelivery {
        std::atomic<int> calls {0};
        AVAssetPtr asset;
        bool onMainThread = true;
        QVariantMap info;
    };
    // The second item is a photo: asking for its movie must still call the handler once, with an
    // error and no asset.
    for (const PHAssetPtr& item : {video, fetch(PHAssetMediaTypeImage, true).firstObject()}) {
        auto delivery = std::make_shared<MovieDelivery>();
        PHImageManager::defaultManager()->requestAVAssetForVideoOptionsResultHandler(item, nullptr, [delivery](AVAssetPtr asset, const QVariantMap& info) {
            delivery->asset = asset;
            delivery->info = info;
            delivery->onMainThread = dispatch_is_main_thread();
            delivery->calls++;
        });
        ASSERT_TRUE(waitUntil([&] { return delivery->calls > 0; }));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_FALSE(delivery->onMainThread);
        if (item == video) {
            // The asset must be the kind that carries a URL, because the next check needs it to
            // point at the library's own file and not at a copy.
            const auto urlAsset = std::dynamic_pointer_cast<const AVURLAsset>(delivery->asset);
            ASSERT_TRUE(urlAsset);
            EXPECT_EQ(urlAsset->URL().path(), video->filePath());
            EXPECT_TRUE(urlAsset->isReadable());
            EXPECT_EQ(urlAsset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
        } else {
            EXPECT_FALSE(delivery->asset);
            EXPECT_TRUE(delivery->info.contains(PHImageErrorKey));
        }
    }
}
