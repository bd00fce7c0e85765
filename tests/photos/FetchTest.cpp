// Fetches: creation-date order both ways, identity of assets, the video album, asset-library
// URLs, resources, and nothing without access.
#include "LibraryFixture.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHAssetResource.h"
#include "platform/photos/PHPhotoLibrary.h"

#include <QFileInfo>

namespace {

// Noon by default, so that a shift to local time of less than twelve hours keeps the calendar day.
QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// The URL texts the duplicate finders build from a local identifier.
NSURL photoURL(const QString& localIdentifier)
{
    // Takes the first non-empty part of the identifier: "A/B/C" and "/A/B/C" both give "A". An
    // identifier without any such part would leave first() with an empty list. The text ends in
    // "&extJPG", without an equals sign, and the fetch has to cope with that form.
    return *NSURL::URLWithString("assets-library://asset/asset.JPG?id=" + localIdentifier.split('/', Qt::SkipEmptyParts).first() + "&extJPG");
}
NSURL videoURL(const QString& localIdentifier)
{
    return *NSURL::URLWithString("assets-library://asset/asset.MOV?id=" + localIdentifier.split('/', Qt::SkipEmptyParts).first() + "&extMOV");
}

} // namespace

// Puts five photos and three videos in the library, each dated in a different year, so that each
// media type has exactly one right order. The names carry the year, and "-file" marks those whose
// date comes from the file's modification time.
class FetchTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Capture dates from EXIF (with and without an offset); file times for the rest.
        writeJpeg("p2021.jpg", testimg::photoLike(40, 30, 1), 1, QDateTime(QDate(2021, 3, 4), QTime(10, 0), Qt::OffsetFromUTC, 3600));
        // Recorded as local time without an offset, so the moment it stands for depends on the
        // machine's time zone. The years lie far enough apart for the order to hold in any zone.
        writeJpeg("p2019.jpg", testimg::photoLike(40, 30, 2), 1, utc(2019, 1, 1).toLocalTime());
        writeJpeg("p2020.jpg", testimg::photoLike(40, 30, 3), 6, utc(2020, 6, 1).toLocalTime());
        // The time is set after the content is written, since writing would replace it with the
        // present.
        setModified(writeJpeg("p2018-file.jpg", testimg::photoLike(40, 30, 4)), utc(2018, 5, 5));
        setModified(writeBytes("p2022-file.png", testimg::png(testimg::quadrants(20, 20))), utc(2022, 1, 1));
        copyClip(int(TestClip::Landscape), "v2021-meta.mp4");   // creation_time 2021-05-06T07:08:09Z
        setModified(copyClip(int(TestClip::NoAudio), "v2017-file.mp4"), utc(2017, 1, 1));
        setModified(copyClip(int(TestClip::Portrait), "v2023-file.mov"), utc(2023, 1, 1));
        // Comes last, so that the scan sees the files with their final modification times.
        reopen();
    }
};

TEST_F(FetchTest, CreationDateOrdersEachMediaTypeBothWays)
{
    const QStringList photosOldestFirst {"p2018-file.jpg", "p2019.jpg", "p2020.jpg", "p2021.jpg", "p2022-file.png"};
    const QStringList videosOldestFirst {"v2017-file.mp4", "v2021-meta.mp4", "v2023-file.mov"};
    struct Case {
        PHAssetMediaType type;
        bool ascending;
        QStringList expected;
    };
    // The newest-first lists are reversed copies, so the two directions can't drift apart when a
    // file is added.
    QStringList photosNewestFirst = photosOldestFirst, videosNewestFirst = videosOldestFirst;
    std::reverse(photosNewestFirst.begin(), photosNewestFirst.end());
    std::reverse(videosNewestFirst.begin(), videosNewestFirst.end());
    for (const Case& c : {Case{PHAssetMediaTypeImage, true, photosOldestFirst}, Case{PHAssetMediaTypeImage, false, photosNewestFirst},
                          Case{PHAssetMediaTypeVideo, true, videosOldestFirst}, Case{PHAssetMediaTypeVideo, false, videosNewestFirst}}) {
        const auto result = fetch(c.type, c.ascending);
        EXPECT_EQ(fileNames(result), c.expected) << "type " << c.type << " ascending " << c.ascending;
        // Checks the dates themselves and not just the names: in ascending order each date is
        // earlier than the next, and in descending order none is.
        for (std::size_t i = 1; i < result.count(); ++i)
            EXPECT_EQ(result[i - 1]->creationDate() < result[i]->creationDate(), c.ascending);
    }
    // Without options: oldest first.
    EXPECT_EQ(fileNames(PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, nullptr)), photosOldestFirst);
    // Dates as recorded.
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    // Recorded as 10:00 with an offset of 3600 seconds, which is 09:00 UTC.
    EXPECT_EQ(photos[3]->creationDate(), QDateTime(QDate(2021, 3, 4), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(photos[0]->creationDate(), utc(2018, 5, 5));
    // Index 1 is v2021-meta.mp4, whose date comes from the clip's own metadata and not from the
    // file time.
    EXPECT_EQ(fetch(PHAssetMediaTypeVideo, true)[1]->creationDate(), QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9), Qt::UTC));
    EXPECT_EQ(photos.count(), 5u);
    // With five photos the last index is 4; an index past the end gives null and does not throw.
    EXPECT_EQ(photos[5], nullptr);
}

TEST_F(FetchTest, TheSameItemIsTheSameObjectAndMetadataIsUpright)
{
    // The two fetches run in opposite directions, so the oldest video is first in one and last in
    // the other. Comparing the pointers then shows that both fetches hand out the same object, not
    // an equal copy.
    const auto first = fetch(PHAssetMediaTypeVideo, true);
    const auto second = fetch(PHAssetMediaTypeVideo, false);
    const PHAssetPtr a = first.firstObject();
    const PHAssetPtr b = second.lastObject();
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(second.firstObject()));
    EXPECT_FALSE(a->isEqual(nullptr));

    const PHAssetPtr portrait = second.firstObject();   // v2023-file.mov: stored 160x90, turned
    EXPECT_EQ(portrait->mediaType(), PHAssetMediaTypeVideo);
    EXPECT_EQ(portrait->pixelWidth(), 90u);
    EXPECT_EQ(portrait->pixelHeight(), 160u);
    EXPECT_NEAR(portrait->duration(), 2.0, 0.1);

    // Index 2 in oldest-first order. Its size is that of the 40x30 picture handed to writeJpeg, so
    // orientation 6 must not show up as swapped sides.
    const PHAssetPtr turnedPhoto = fetch(PHAssetMediaTypeImage, true)[2];   // p2020.jpg, orientation 6
    EXPECT_EQ(turnedPhoto->mediaType(), PHAssetMediaTypeImage);
    EXPECT_EQ(turnedPhoto->pixelWidth(), 40u);
    EXPECT_EQ(turnedPhoto->pixelHeight(), 30u);
    EXPECT_EQ(turnedPhoto->duration(), 0.0);

    const auto resources = PHAssetResource::assetResourcesForAsset(portrait);
    // ASSERT_ because the lines below read element 0. A null asset, by contrast, simply has no
    // resources.
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0]->originalFilename(), "v2023-file.mov");
    EXPECT_EQ(resources[0]->type(), PHAssetResourceTypeVideo);
    EXPECT_TRUE(PHAssetResource::assetResourcesForAsset(nullptr).empty());
}

TEST_F(FetchTest, VideoSmartAlbumHoldsTheVideos)
{
    const auto albums = PHAssetCollection::fetchAssetCollectionsWithTypeSubtypeOptions(
        PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos, nullptr);
    // Exactly one album has to come back, since its first object is used for the next fetch.
    ASSERT_EQ(albums.count(), 1u);
    auto options = std::make_shared<PHFetchOptions>();
    options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending("creationDate", true)};
    EXPECT_EQ(fileNames(PHAsset::fetchAssetsInAssetCollectionOptions(albums.firstObject(), options)),
              (QStringList{"v2017-file.mp4", "v2021-meta.mp4", "v2023-file.mov"}));
    // Only the smart album exists; asking for ordinary albums gives an empty result.
    EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithTypeSubtypeOptions(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAny, nullptr).count(), 0u);
}

TEST_F(FetchTest, AssetLibraryURLsNameTheirItems)
{
    const auto photos = fetch(PHAssetMediaTypeImage, true);
    const auto videos = fetch(PHAssetMediaTypeVideo, true);
    const QString photoId = photos[1]->localIdentifier();
    const QString videoId = videos[2]->localIdentifier();
    const QString uuid = photoId.section('/', 0, 0);
    // Six URLs for three items: the third repeats the second with a leading slash, the fourth uses
    // the "ext=" form, the fifth has an id that no item bears, and the last holds a valid id under
    // another scheme. Repeated, unknown and foreign URLs are passed over without an error.
    const std::vector<NSURL> urls {
        videoURL(videoId),
        photoURL(photoId),
        photoURL("/" + photoId),                                                       // same item again
        *NSURL::URLWithString("assets-library://asset/asset.JPG?id=" + photos[0]->localIdentifier().section('/', 0, 0) + "&ext=JPG"),
        *NSURL::URLWithString("assets-library://asset/asset.JPG?id=00000000-0000-0000-0000-000000000000&extJPG"),
        *NSURL::URLWithString("https://example.com/asset.JPG?id=" + uuid),
    };
    const auto found = PHAsset::fetchAssetsWithALAssetURLsOptions(urls, nullptr);
    ASSERT_EQ(found.count(), 3u);
    // Without sort options the items come in the order of their URLs, which here is not date
    // order: 2023, 2019, 2018.
    EXPECT_EQ(found[0], videos[2]);
    EXPECT_EQ(found[1], photos[1]);
    EXPECT_EQ(found[2], photos[0]);
    auto newestFirst = std::make_shared<PHFetchOptions>();
    newestFirst->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending("creationDate", false)};
    // With a sort descriptor the dates decide and the order of the URLs no longer matters.
    EXPECT_EQ(fileNames(PHAsset::fetchAssetsWithALAssetURLsOptions(urls, newestFirst)),
              (QStringList{"v2023-file.mov", "p2019.jpg", "p2018-file.jpg"}));
}

TEST_F(FetchTest, NothingIsFetchedWithoutAccess)
{
    for (PHAuthorizationStatus status : {PHAuthorizationStatusDenied, PHAuthorizationStatusRestricted, PHAuthorizationStatusNotDetermined}) {
        // The status is set on the class and not on a fetch, so it applies to the asset fetch and
        // the album fetch alike.
        PHPhotoLibrary::setAuthorizationStatus(status);
        EXPECT_EQ(fetch(PHAssetMediaTypeImage, false).count(), 0u) << status;
        EXPECT_EQ(PHAssetCollection::fetchAssetCollectionsWithTypeSubtypeOptions(
                      PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos, nullptr).count(), 0u);
    }
    // Access is given back both to leave the shared status as other tests need it and to show that
    // the five photos were only withheld, not dropped.
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    EXPECT_EQ(fetch(PHAssetMediaTypeImage, false).count(), 5u);
}
