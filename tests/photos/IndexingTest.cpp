// The first index of a library while the application runs: it commits batch by batch, and the
// main thread lists what is there so far instead of waiting for the rest.
#include "LibraryFixture.h"

#include "TestImages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/photos/AssetStore.h"
#include "platform/photos/PHPhotoLibrary.h"

#include <QCoreApplication>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

// Holds the indexing thread inside its first committed batch (write lock held) until release().
class HeldIndex {
public:
    HeldIndex()
    {
        PhotoLibraryCore::setIndexGrewHandler([this] {
            if (m_first.exchange(false)) {
                m_reached.set_value();
                m_release.wait();
            }
        });
    }
    ~HeldIndex()
    {
        release();
        PhotoLibraryCore::setIndexGrewHandler(nullptr);
    }
    bool reached() { return m_reachedFuture.wait_for(60s) == std::future_status::ready; }
    void release()
    {
        if (!m_released.exchange(true))
            m_go.set_value();
    }

private:
    std::atomic<bool> m_first {true};
    std::atomic<bool> m_released {false};
    std::promise<void> m_reached;
    std::future<void> m_reachedFuture = m_reached.get_future();
    std::promise<void> m_go;
    std::shared_future<void> m_release = m_go.get_future().share();
};

// Photos enough for several batches of the index.
constexpr int kPhotos = 450;

} // namespace

using IndexingTest = LibraryFixture;

TEST_F(IndexingTest, TheMainThreadListsWhatIsIndexedSoFarWhileTheIndexRuns)
{
    for (int i = 0; i < kPhotos; ++i)
        writeBytes(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar('0')), testimg::plainJpeg(testimg::quadrants(8, 8)));
    HeldIndex held;
    PHPhotoLibrary::willPrepare();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [] { PHPhotoLibrary::prepare(); });
    ASSERT_TRUE(held.reached());

    // The index is held half-way with its write lock taken: the main thread still answers, with
    // the batch already committed.
    const std::size_t partway = fetch(PHAssetMediaTypeImage, false).count();
    EXPECT_GT(partway, 0u);
    EXPECT_LT(partway, std::size_t(kPhotos));
    // Reading the rows of the listed items does not wait for the index either.
    const PHFetchResult<PHAsset> listed = fetch(PHAssetMediaTypeImage, false);
    ASSERT_GT(listed.count(), 0u);
    EXPECT_TRUE(listed.objectAtIndex(listed.count() - 1) != nullptr);

    held.release();
    ASSERT_TRUE(waitIdle(120));
    EXPECT_EQ(fetch(PHAssetMediaTypeImage, false).count(), std::size_t(kPhotos));
}

TEST_F(IndexingTest, WorkThatNeedsTheWholeIndexWaitsForIt)
{
    for (int i = 0; i < kPhotos; ++i)
        writeBytes(QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar('0')), testimg::plainJpeg(testimg::quadrants(8, 8)));
    HeldIndex held;
    PHPhotoLibrary::willPrepare();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [] { PHPhotoLibrary::prepare(); });
    ASSERT_TRUE(held.reached());
    auto whole = std::async(std::launch::async, [] {
        PHPhotoLibrary::waitUntilIndexed();
        return fetch(PHAssetMediaTypeImage, true).count();
    });
    EXPECT_EQ(whole.wait_for(300ms), std::future_status::timeout);
    held.release();
    ASSERT_EQ(whole.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(whole.get(), std::size_t(kPhotos));
}

TEST_F(IndexingTest, ReadsFromOtherThreadsDoNotWaitForAnOpenTransaction)
{
    std::unique_ptr<AssetStore> store = AssetStore::open(library() + "/../index.sqlite", nullptr);
    ASSERT_TRUE(store);
    auto record = [](int n) {
        AssetRecord r;
        r.uuid = QStringLiteral("ID-%1").arg(n);
        r.mediaType = PHAssetMediaTypeImage;
        r.path = QStringLiteral("/photos/%1.jpg").arg(n);
        r.creationMs = n;
        return r;
    };
    std::promise<void> written, checked;
    auto writer = std::async(std::launch::async, [&] {
        AssetStore::Transaction transaction(*store);
        store->insert(record(1));
        transaction.checkpoint();
        store->insert(record(2));
        // The writer sees its own uncommitted row.
        const std::size_t own = store->fetchIds(PHAssetMediaTypeImage, true).size();
        written.set_value();
        checked.get_future().wait();
        return own;
    });
    written.get_future().wait();
    auto reader = std::async(std::launch::async, [&] { return store->fetchIds(PHAssetMediaTypeImage, true).size(); });
    const bool answered = reader.wait_for(30s) == std::future_status::ready;
    checked.set_value();
    ASSERT_TRUE(answered);
    EXPECT_EQ(reader.get(), 1u);   // the committed batch, not the row in flight
    EXPECT_EQ(writer.get(), 2u);
    EXPECT_EQ(store->fetchIds(PHAssetMediaTypeImage, true).size(), 2u);
}
