// The generated demo library: what it holds, and that it is made only once.
#include "LibraryFixture.h"

#include "platform/graphics/ImageIO.h"
#include "platform/photos/DemoLibrary.h"
#include "platform/photos/PHAssetResource.h"
#include "platform/photos/PHImageManager.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Returns the asset's picture at exactly side by side pixels, or a null image if none was
// delivered. The fixed size lets pictures of different shapes be compared pixel by pixel.
QImage picture(const PHAssetPtr& asset, int side)
{
    auto options = std::make_shared<PHImageRequestOptions>();
    // The handler writes to a local variable by reference, so it has to have run before this
    // function returns.
    options->setSynchronous(true);
    QImage out;
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, QSizeF(side, side), PHImageContentModeAspectFill, options, [&](UIImagePtr image, const QVariantMap&) {
            if (image)
                out = image->qImage().scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
    return out;
}

// Mean absolute difference per channel, 0–255.
double difference(const QImage& a, const QImage& b)
{
    // Both images must have the same size: the loops follow the size of the first and read the
    // second at the same coordinates.
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // If red alone differs by 12 in each pixel, the result is 12 / 3 = 4. Two null images give 0 /
    // 0, a NaN, which fails a "less than" check as well as a "greater than" one.
    return total / (3.0 * a.width() * a.height());
}

// Finds an asset by file name without its folder. The first match wins, and null comes back if
// there is none.
PHAssetPtr named(const PHFetchResult<PHAsset>& result, const QString& name)
{
    for (const PHAssetPtr& asset : result.allObjects())
        if (QFileInfo(asset->filePath()).fileName() == name)
            return asset;
    return nullptr;
}

} // namespace

using DemoLibraryTest = LibraryFixture;

TEST_F(DemoLibraryTest, AVariedLibraryIsMadeOnceWhenTheFolderIsEmpty)
{
    const DemoLibrary::Result made = DemoLibrary::populateIfEmpty(library());
    EXPECT_TRUE(made.problems.isEmpty()) << made.problems.join("\n").toStdString();
    // The 36 files are the 30 photos and 6 videos counted after the scan below.
    EXPECT_EQ(made.written.size(), 36);
    EXPECT_TRUE(DemoLibrary::populateIfEmpty(library()).written.isEmpty());
    // Hidden entries are asked for explicitly because QDir leaves them out otherwise, and a
    // leftover with a leading dot would go unnoticed.
    EXPECT_TRUE(QDir(library()).entryList(QDir::Hidden | QDir::Files).filter(".writing").isEmpty());

    reopen();
    const auto photos = fetch(PHAssetMediaTypeImage, false);
    const auto videos = fetch(PHAssetMediaTypeVideo, false);
    ASSERT_EQ(photos.count(), 30u);
    ASSERT_EQ(videos.count(), 6u);
    // The fetch is newest first, so index 0 is the photo with the latest creation date.
    EXPECT_EQ(QFileInfo(photos[0]->filePath()).fileName(), "IMG_2007.JPG");

    // Portrait pictures are stored sideways and turned upright by EXIF orientation 6.
    int portraits = 0;
    QStringList suffixes;
    for (const PHAssetPtr& asset : photos.allObjects()) {
        suffixes << QFileInfo(asset->filePath()).suffix();
        if (asset->pixelHeight() <= asset->pixelWidth())
            continue;
        ++portraits;
        const ImageDecoding::Info info = ImageDecoding::probeFile(asset->filePath());
        EXPECT_EQ(info.orientation, 6) << asset->filePath().toStdString();
        // The asset reports the upright size and the probe the stored one, so width and height
        // trade places: 300x400 upright is 400x300 in the file.
        EXPECT_EQ(info.storedSize, QSize(int(asset->pixelHeight()), int(asset->pixelWidth())));
        const QImage upright = ImageDecoding::decodeFile(asset->filePath());
        // Orientation 8 is a quarter turn the opposite way from 6, so it undoes the turn that
        // decoding applied.
        const QImage sideways = ImageDecoding::applyOrientation(upright, 8);   // back to stored
        EXPECT_EQ(sideways.size(), info.storedSize);
    }
    // Guards the loop above, whose checks would pass without having run if no portrait were found.
    EXPECT_GE(portraits, 6);
    suffixes.removeDuplicates();
    EXPECT_TRUE(suffixes.contains("PNG") && suffixes.contains("WEBP") && suffixes.contains("JPG"));

    // Near-duplicates look like their originals, not like other photos.
    const struct {
        const char* copy;
        const char* original;
        const char* other;
    } pairs[] = {{"IMG_2001.JPG", "IMG_1001.JPG", "IMG_1002.JPG"}, {"IMG_2002.JPG", "IMG_1004.JPG", "IMG_1010.JPG"},
                 {"IMG_2003.JPG", "IMG_1006.JPG", "IMG_1007.JPG"}, {"IMG_2006.JPG", "IMG_1012.JPG", "IMG_1003.JPG"}};
    for (const auto& pair : pairs) {
        // Shrinking to 32x32 averages fine detail away, so the comparison is about the overall
        // look and not about noise or small edits.
        const QImage copy = picture(named(photos, pair.copy), 32);
        ASSERT_FALSE(copy.isNull()) << pair.copy;
        // Copies must stay below 12 and unrelated photos above 20; the gap keeps a borderline
        // value from passing as either.
        EXPECT_LT(difference(copy, picture(named(photos, pair.original), 32)), 12) << pair.copy;
        EXPECT_GT(difference(copy, picture(named(photos, pair.other), 32)), 20) << pair.copy;
    }

    // Videos: a portrait one turned by its track, one without sound, two that open alike.
    const PHAssetPtr portrait = named(videos, "VID_3002.MOV");
    ASSERT_TRUE(portrait);
    // 180x320 is the size after the track's turn, as a player would show it.
    EXPECT_EQ(portrait->pixelWidth(), 180u);
    EXPECT_EQ(portrait->pixelHeight(), 320u);
    int silent = 0;
    for (const PHAssetPtr& video : videos.allObjects()) {
        const auto movie = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(video->filePath()));
        ASSERT_TRUE(movie->isReadable());
        if (movie->tracksWithMediaType(AVMediaTypeAudio).empty()) {
            ++silent;
            // Together with the count of 1 below, this pins the missing sound to this one video.
            EXPECT_EQ(QFileInfo(video->filePath()).fileName(), "VID_3003.MP4");
        }
    }
    EXPECT_EQ(silent, 1);
    const PHAssetPtr shorter = named(videos, "VID_3004.MP4"), longer = named(videos, "VID_3005.MP4");
    EXPECT_NEAR(shorter->duration(), 2.0, 0.1);
    EXPECT_NEAR(longer->duration(), 4.0, 0.1);
    // The stills nearly match although one video runs twice as long, so a still alone can't tell
    // the two apart. The check against VID_3001.MP4 shows that video stills do differ otherwise.
    EXPECT_LT(difference(picture(shorter, 100), picture(longer, 100)), 4);
    EXPECT_GT(difference(picture(shorter, 100), picture(named(videos, "VID_3001.MP4"), 100)), 20);
}
