// Grid pictures arrive from the library's threads: a cell shows the placeholder until its
// picture is ready, and a cell reused for another item while a picture was on its way never
// shows the wrong one, through a fast scroll over 10 000 items.
#include "library/CollectionViewCell.h"
#include "library/CommonUtils.h"
#include "library/GridThumbnail.h"
#include "library/PickerGrid.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoLibraryCore.h"
#include "platform/photos/PlatformPrompts.h"
#include "platform/ui/UICollectionView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <map>

namespace {

constexpr int kAssets = 40;
constexpr int kItems = 10000;

class PictureCell : public CollectionViewCell {
    Q_OBJECT
public:
    PictureCell()
    {
        (new UIImageView(this))->setObjectName("ivImage");
        bindOutlets(this);
    }
};

// 10 000 items over 40 photos: item i shows photo i % 40.
class Items : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    std::vector<PHAssetPtr> assets;
    int collectionViewNumberOfItemsInSection(UICollectionView*, int) override { return kItems; }
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* grid, const NSIndexPath& path) override
    {
        auto* cell = grid->dequeueReusableCell<PictureCell>("cell", path);
        showGridThumbnail(cell, assets[size_t(path.item % kAssets)]);
        return cell;
    }
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* grid, UICollectionViewLayout*, const NSIndexPath&) override
    {
        return PickerGrid::itemSize(grid);
    }
};

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

bool settle(double seconds = 60)
{
    QElapsedTimer timer;
    timer.start();
    while (!dispatch_is_idle(0)) {
        if (timer.elapsed() > qint64(seconds * 1000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
}

class GridThumbnails : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        LaunchOptions options;
        options.sandbox = m_sandbox.path();
        options.photosAccess = QStringLiteral("authorized");
        AppPaths::configure(options);
        PHPhotoLibrary::resetForTesting();
        PlatformPrompts::setPresenter(nullptr);
        // Photos of 40 different shapes (their pictures tell them apart by size), each drawn
        // large enough that decoding takes a moment.
        for (int k = 0; k < kAssets; ++k) {
            QImage image(QSize(600 + 40 * k, 1200), QImage::Format_RGB32);
            image.fill(QColor::fromHsv((k * 9) % 360, 200, 200));
            const QString file = AppPaths::ensure(AppPaths::library()) + QStringLiteral("/p%1.jpg").arg(k);
            ASSERT_TRUE(image.save(file, "JPEG", 90));
            QFile handle(file);
            ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
            ASSERT_TRUE(handle.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1 - k), QFileDevice::FileModificationTime));
        }
    }
    void TearDown() override
    {
        settle(20);
        PHPhotoLibrary::resetForTesting();
    }
    QTemporaryDir m_sandbox;
};

TEST_F(GridThumbnails, PlaceholderUntilReadyAndNeverAnotherItemsPictureWhileScrollingFast)
{
    Items items;
    items.assets = PickerGrid::fetchNewestFirst(PHAssetMediaTypeImage).allObjects();
    ASSERT_EQ(items.assets.size(), size_t(kAssets));
    // What each photo's picture looks like (asked synchronously, once); all sizes differ.
    std::map<QString, QSize> expected;
    std::vector<QSize> byAsset;
    for (const PHAssetPtr& asset : items.assets) {
        const QSize size = CommonUtils::assetImage(asset, 300, 300)->pixelSize();
        byAsset.push_back(size);
        expected[QStringLiteral("%1x%2").arg(size.width()).arg(size.height())] = size;
    }
    ASSERT_EQ(expected.size(), size_t(kAssets));
    // Start with an empty in-memory cache again, so pictures take their time.
    ASSERT_TRUE(settle());
    PhotoLibraryCore::shared()->thumbnails().clearMemory();

    UICollectionView grid;
    grid.registerClassForCellWithReuseIdentifier<PictureCell>("cell");
    grid.setDataSource(&items);
    grid.setDelegate(&items);
    grid.resize(390, 700);
    grid.show();
    grid.reloadData();
    grid.layoutIfNeeded();

    const UIImagePtr placeholder = placeholderImage();
    int wrong = 0;
    int placeholders = 0;
    int pictures = 0;
    const auto check = [&](const char* when) {
        for (const NSIndexPath& path : grid.indexPathsForVisibleItems()) {
            auto* cell = qobject_cast<PictureCell*>(grid.cellForItemAtIndexPath(path));
            ASSERT_NE(cell, nullptr);
            const UIImagePtr shown = cell->ivImage->image();
            ASSERT_NE(shown, nullptr) << when;
            if (shown == placeholder) {
                ++placeholders;
                continue;
            }
            ++pictures;
            if (shown->pixelSize() != byAsset[size_t(path.item % kAssets)]) {
                ++wrong;
                ADD_FAILURE() << when << ": item " << path.item << " shows a picture of "
                              << shown->pixelSize().width() << "x" << shown->pixelSize().height();
            }
        }
    };

    // The first screen right after configuration: nothing decoded on the main thread yet.
    check("at once");
    EXPECT_GT(placeholders, 0);

    // Down through all 10 000 items a few rows at a time, barely letting pictures arrive, then
    // back up part of the way.
    for (int item = 0; item < kItems && wrong == 0; item += 93) {
        grid.scrollToItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, 0), UICollectionView::ScrollPositionTop, false);
        spin(3);
        check("scrolling down");
    }
    for (int item = kItems - 1; item > kItems / 2 && wrong == 0; item -= 171) {
        grid.scrollToItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, 0), UICollectionView::ScrollPositionTop, false);
        spin(3);
        check("scrolling up");
    }
    EXPECT_EQ(wrong, 0);

    // Once the library is done, every visible cell shows its own item's picture.
    ASSERT_TRUE(settle());
    placeholders = 0;
    pictures = 0;
    check("settled");
    EXPECT_EQ(placeholders, 0);
    EXPECT_GT(pictures, 0);
}

} // namespace

#include "GridThumbnailTest.moc"

TEST(GridThumbnail, PictureSizeFollowsTheCellInDevicePixels)
{
    struct Case {
        double points, ratio;
        int pixels;
    };
    for (const Case& c : std::vector<Case> {{114, 1, 300}, {180, 1, 300}, {114, 2, 300}, {176, 2, 400}, {180, 3, 600},
             {0, 2, 300}, {1e9, 2, 8200}})
        EXPECT_EQ(gridThumbnailPixels(c.points, c.ratio), c.pixels) << c.points << " pt at " << c.ratio << "x";
}
