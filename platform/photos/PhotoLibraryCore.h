// PhotoLibraryCore: the open photo library behind the Photos classes (internal to
// platform/photos): the folder, its index, the thumbnail cache and the one-object-per-item
// registry of PHAsset.
//
// shared() opens the library of AppPaths (library folder; index and thumbnails under
// AppPaths::caches()/photos) on first use, clears what interrupted Trash moves left
// (TrashFolder), and brings the index up to date with the folder (LibraryScanner) before
// returning — except on the main thread while another thread is opening it (announced with
// willOpenShared()): the main thread then gets the library as soon as its index is open and
// sees the items indexed so far, never waiting for the rest (the index commits in batches and
// calls the index-grew handler after each). Tests and benchmarks may open a core on folders of
// their own with open().
//
// Thread: any.
#pragma once

#include "AssetStore.h"
#include "LibraryScanner.h"
#include "PHAsset.h"
#include "ThumbnailCache.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PhotoLibraryCore : public std::enable_shared_from_this<PhotoLibraryCore> {
public:
    struct Config {
        QString root;          // the library folder
        QString indexFile;     // the SQLite index
        QString thumbnailDir;  // the thumbnail cache
        QString trashDir;      // freedesktop trash (files/, info/)
    };

    // The application's library (see above). Opening it rescans the folder once.
    static std::shared_ptr<PhotoLibraryCore> shared();
    // The shared library as soon as its index is open, from any thread (for what needs no
    // complete index: pictures, thumbnails); opened and indexed like shared() when nobody is.
    static std::shared_ptr<PhotoLibraryCore> sharedOpen();
    // Announces, before the work is queued, that a background thread is about to call shared():
    // from now on the main thread does not wait for the first index (see above).
    static void willOpenShared();
    // Waits until the shared library's first index has ended (nothing to wait for on the main
    // thread, which is never made to wait).
    static void waitUntilIndexed();
    // Each time a rescan has committed another batch of items the library's change observers
    // are told (PHPhotoLibrary); `handler`, when set, is called first, on the indexing thread
    // with the index's write lock held (tests hold the index there).
    static void setIndexGrewHandler(std::function<void()> handler);
    // Drops the shared library so that the next shared() opens it again from AppPaths (tests).
    // Objects made from the old one keep it alive until they go.
    static void resetShared();
    // A library on explicit folders; rescans unless `rescan` is false.
    static std::shared_ptr<PhotoLibraryCore> open(const Config& config, bool rescan = true);
    // The configuration shared() uses for the current AppPaths.
    static Config defaultConfig();

    const Config& config() const { return m_config; }
    AssetStore& store() { return *m_store; }
    ThumbnailCache& thumbnails() { return m_thumbnails; }
    // Tells every rescan, running or to come, to stop at its next file (the way out); what is
    // indexed by then is kept and the rest is done at the next start.
    static void stopRescans();

    // What the last rescan found.
    ScanStats lastScan() const;
    ScanStats rescan();

    // Ordered fetches of live items (authorization is checked by the callers).
    PHFetchResult<PHAsset> fetch(PHAssetMediaType mediaType, const PHFetchOptionsPtr& options);
    PHFetchResult<PHAsset> resultOf(std::vector<std::int64_t> ids);
    // The one asset object for an indexed item (nullptr when the row is gone).
    PHAssetPtr assetForId(std::int64_t id);
    PHAssetPtr assetForUuid(const QString& uuid);

    // Indexes a file just written into the library folder; nullopt with a reason when it is not
    // a readable photo or movie. `creationMs`, when given, is its creation date.
    std::optional<AssetRecord> addFile(const QString& path, QString* error, std::optional<std::int64_t> creationMs = std::nullopt);
    // Records that an item's file now lives in the Trash at `trashPath`.
    bool markTrashed(const AssetRecord& record, const QString& trashPath);

    PhotoLibraryCore(Config config, std::unique_ptr<AssetStore> store);

private:
    PHAssetPtr assetFor(AssetRecord record);
    // Makes the assets of the page of `ids` holding `index` that `assets` lacks.
    void loadPage(const std::vector<std::int64_t>& ids, std::vector<PHAssetPtr>& assets, std::size_t index);

    Config m_config;
    std::unique_ptr<AssetStore> m_store;
    ThumbnailCache m_thumbnails;
    mutable std::mutex m_mutex;
    ScanStats m_lastScan;
    QHash<std::int64_t, std::weak_ptr<const PHAsset>> m_registry;
    int m_insertsSincePrune = 0;
};
