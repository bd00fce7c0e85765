// What the pickers share: the item size, the newest-first fetch, grid pictures and full-size
// loading from a real library in a fresh sandbox, and the message for photos that failed.
#include "library/CommonUtils.h"
#include "library/PickerGrid.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PlatformPrompts.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIGridSizing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

namespace {

struct WidthCase {
    int width;
    double side;
};

void PrintTo(const WidthCase& c, std::ostream* out)
{
    *out << c.width << " points";
}

class ItemSizeTest : public ::testing::TestWithParam<WidthCase> { };

TEST_P(ItemSizeTest, ThreeSquaresARowAfter48PointsMoreWhenWide)
{
    UICollectionView grid;
    grid.resize(GetParam().width, 600);
    const QSizeF size = PickerGrid::itemSize(&grid);
    EXPECT_DOUBLE_EQ(size.width(), GetParam().side);
    EXPECT_DOUBLE_EQ(size.height(), GetParam().side);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemSizeTest,
    ::testing::Values(WidthCase { 375, 109 }, WidthCase { 390, 114 }, WidthCase { 400, 352.0 / 3 }, WidthCase { 48, 0 }, WidthCase { 20, 0 },
        // Wider grids: more columns of at most 180 points (W / n − 16).
        WidthCase { 1280, 1280.0 / 7 - 16 }, WidthCase { 1500, 1500.0 / 8 - 16 }, WidthCase { 3840, 3840.0 / 20 - 16 }),
    [](const auto& info) { return std::string("width").append(std::to_string(info.param.width)); });

TEST(PickerGrid, ItemsFitInARowOfThePickerLayout)
{
    // The pickers' layouts leave the grid 12-point insets and 10-point gaps: three items of
    // (W − 48) / 3 must share one row at every width.
    for (int width : { 320, 375, 390, 428, 700, 1280, 1500, 3840 }) {
        UICollectionView grid;
        grid.setSectionInsetLeft(12);
        grid.setSectionInsetRight(12);
        grid.setMinimumInteritemSpacing(10);
        grid.resize(width, 800);
        const double side = PickerGrid::itemSize(&grid).width();
        const int columns = UIGridSizing::columns(width, 3, 16);
        EXPECT_LE(columns * side + (columns - 1) * 10 + 24, width + 0.001) << width;
    }
}

TEST(PickerGrid, UnloadedPhotosText)
{
    EXPECT_EQ(PickerGrid::unloadedPhotosText(1), QStringLiteral("1 photo could not be loaded"));
    EXPECT_EQ(PickerGrid::unloadedPhotosText(2), QStringLiteral("2 photos could not be loaded"));
    EXPECT_EQ(PickerGrid::unloadedPhotosText(12), QStringLiteral("12 photos could not be loaded"));
}

TEST(PickerGrid, FetchResultShowsOrHidesTheMessage)
{
    QWidget screen;
    auto* message = new QLabel(&screen);
    auto* grid = new UICollectionView(&screen);
    message->setHidden(true); // as the layouts start
    screen.show();
    PickerGrid::showFetchResult(message, grid, 0);
    EXPECT_FALSE(message->isHidden());
    PickerGrid::showFetchResult(message, grid, 3);
    EXPECT_TRUE(message->isHidden());
    PickerGrid::showFetchResult(message, grid, 0);
    EXPECT_FALSE(message->isHidden());
    PickerGrid::showFetchResult(nullptr, nullptr, 0); // no outlets: nothing to do, no crash
}

// A fresh sandbox whose library holds the photos a test writes; access granted.
class PickerLibrary : public ::testing::Test {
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
    }
    void TearDown() override
    {
        QElapsedTimer timer;
        timer.start();
        while (!dispatch_is_idle(0) && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        PHPhotoLibrary::resetForTesting();
    }

    // A JPEG of `size` in one colour, its file time `daysAgo` days back (the creation date of a
    // photo without EXIF).
    QString writePhoto(const QString& name, QSize size, QColor colour, int daysAgo)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = AppPaths::ensure(AppPaths::library()) + "/" + name;
        EXPECT_TRUE(image.save(file, "JPEG", 90));
        QFile handle(file);
        EXPECT_TRUE(handle.open(QIODevice::ReadWrite));
        EXPECT_TRUE(handle.setFileTime(QDateTime::currentDateTimeUtc().addDays(-daysAgo), QFileDevice::FileModificationTime));
        return file;
    }

    static QStringList sizes(const PHFetchResult<PHAsset>& result)
    {
        QStringList out;
        for (const auto& asset : result.allObjects())
            out << QStringLiteral("%1x%2").arg(asset->pixelWidth()).arg(asset->pixelHeight());
        return out;
    }

    QTemporaryDir m_sandbox;
};

TEST_F(PickerLibrary, NewestFirstAndOnlyTheMediaTypeAsked)
{
    writePhoto("old.jpg", { 640, 480 }, Qt::red, 30);
    writePhoto("new.jpg", { 480, 640 }, Qt::green, 1);
    writePhoto("mid.jpg", { 500, 300 }, Qt::blue, 10);
    EXPECT_EQ(sizes(PickerGrid::fetchNewestFirst(PHAssetMediaTypeImage)), QStringList({ "480x640", "500x300", "640x480" }));
    EXPECT_EQ(PickerGrid::fetchNewestFirst(PHAssetMediaTypeVideo).count(), 0u);
}

TEST_F(PickerLibrary, GridPictureFitsThe300Square)
{
    writePhoto("wide.jpg", { 800, 600 }, Qt::red, 1);
    const auto photos = PickerGrid::fetchNewestFirst(PHAssetMediaTypeImage);
    ASSERT_EQ(photos.count(), 1u);
    const UIImagePtr picture = CommonUtils::assetImage(photos[0], 300, 300);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelSize(), QSize(300, 225));
    const UIImagePtr full = PickerGrid::loadFullSizeImage(photos[0], nullptr);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelSize(), QSize(800, 600));
}

TEST_F(PickerLibrary, AnUndeliverablePhotoGivesPlaceholderAndNoFullSizeImage)
{
    const QString file = writePhoto("gone.jpg", { 640, 480 }, Qt::red, 1);
    const auto photos = PickerGrid::fetchNewestFirst(PHAssetMediaTypeImage);
    ASSERT_EQ(photos.count(), 1u);
    // The file is damaged after it was indexed (a few bytes of text now).
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a picture");
    damaged.close();

    EXPECT_EQ(CommonUtils::assetImage(photos[0], 300, 300).get(), placeholderImage().get());
    QString error;
    EXPECT_FALSE(PickerGrid::loadFullSizeImage(photos[0], &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
