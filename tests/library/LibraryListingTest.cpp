// A picker's listing follows the library: while the first index of the folder runs, the items
// of each committed batch reach the picker without waiting for the rest.
#include "library/LibraryListing.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoLibraryCore.h"
#include "platform/photos/PlatformPrompts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <future>

namespace {

using namespace std::chrono_literals;

bool runMainQueueUntil(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class LibraryListingTest : public ::testing::Test {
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
        PhotoLibraryCore::setIndexGrewHandler(nullptr);
        runMainQueueUntil([] { return dispatch_is_idle(0); }, 60000);
        PHPhotoLibrary::resetForTesting();
    }
    void writePhotos(int count)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString folder = AppPaths::ensure(AppPaths::library());
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(image.save(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 4, 10, QChar('0')), "JPEG", 90));
    }
    QTemporaryDir m_sandbox;
};

TEST_F(LibraryListingTest, ItemsAppearAsTheFirstIndexCommitsThem)
{
    constexpr int kPhotos = 450;   // several of the index's batches
    writePhotos(kPhotos);
    // The index stops after its first batch until the listing has shown it.
    std::promise<void> reached, go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<bool> first {true};
    PhotoLibraryCore::setIndexGrewHandler([&] {
        if (first.exchange(false)) {
            reached.set_value();
            released.wait();
        }
    });
    PHPhotoLibrary::willPrepare();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [] { PHPhotoLibrary::prepare(); });
    ASSERT_EQ(reached.get_future().wait_for(60s), std::future_status::ready);

    std::vector<std::size_t> shown;
    const auto listing = LibraryListing::start(PHAssetMediaTypeImage, [&](PHFetchResult<PHAsset> result) { shown.push_back(result.count()); });
    const bool partway = runMainQueueUntil([&] { return !shown.empty(); }, 30000);
    go.set_value();
    ASSERT_TRUE(partway);
    EXPECT_GT(shown.front(), 0u);
    EXPECT_LT(shown.front(), std::size_t(kPhotos));

    // The rest comes in as it is indexed, without asking again.
    EXPECT_TRUE(runMainQueueUntil([&] { return shown.back() == std::size_t(kPhotos); }, 120000));
    EXPECT_GE(shown.size(), 2u);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
}

// A library smaller than one batch is committed only as the index ends; that last commit is
// announced too, so a listing made while the index ran still comes to show every item.
TEST_F(LibraryListingTest, TheLastBatchIsAnnouncedLikeTheOthers)
{
    writePhotos(3);
    std::atomic<int> announced {0};
    PhotoLibraryCore::setIndexGrewHandler([&] { ++announced; });
    PHPhotoLibrary::willPrepare();
    std::promise<void> indexed;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [&] {
        PHPhotoLibrary::prepare();
        indexed.set_value();
    });
    ASSERT_EQ(indexed.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_GE(announced.load(), 1);
}

TEST_F(LibraryListingTest, NothingReachesAListingThatHasGone)
{
    writePhotos(3);
    int calls = 0;
    {
        const auto listing = LibraryListing::start(PHAssetMediaTypeImage, [&](PHFetchResult<PHAsset>) { ++calls; });
    }
    PHPhotoLibrary::notifyChangeObservers();
    runMainQueueUntil([] { return dispatch_is_idle(0); }, 30000);
    EXPECT_EQ(calls, 0);
}

} // namespace
