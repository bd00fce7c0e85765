#include "PhotoLibraryCore.h"

#include "PHPhotoLibrary.h"
#include "TrashFolder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Console.h"

#include <QCryptographicHash>

#include <atomic>
#include <QDir>
#include <QFileInfo>

#include <condition_variable>

namespace {

constexpr std::int64_t kThumbnailDiskBudget = 512ll << 20;

// The shared library. g_sharedMutex guards the fields below and is held briefly; g_openMutex
// is held by the one thread opening and indexing the library.
std::mutex g_sharedMutex;
std::condition_variable g_published;
std::shared_ptr<PhotoLibraryCore> g_shared;     // opened and indexed
std::shared_ptr<PhotoLibraryCore> g_indexing;   // opened, its first index still running
bool g_opening = false;                         // a thread is opening it, or is about to
int g_generation = 0;                           // bumped by resetShared
std::mutex g_openMutex;
std::function<void()> g_onIndexGrew;
std::atomic<bool> g_stopRescans {false};

bool ascendingFor(const PHFetchOptionsPtr& options)
{
    if (!options)
        return true;
    for (const NSSortDescriptor& descriptor : options->sortDescriptors) {
        if (descriptor.key == QLatin1String("creationDate"))
            return descriptor.ascending;
        Console::log(QStringLiteral("Photo library: sorting by \"%1\" is not supported; ignored").arg(descriptor.key));
    }
    return true;
}

} // namespace

PhotoLibraryCore::Config PhotoLibraryCore::defaultConfig()
{
    Config config;
    config.root = QDir(AppPaths::library()).absolutePath();
    const QString photosCache = AppPaths::ensure(AppPaths::caches() + QStringLiteral("/photos"));
    const QByteArray rootHash = QCryptographicHash::hash(config.root.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    config.indexFile = photosCache + QStringLiteral("/index-") + QString::fromLatin1(rootHash) + QStringLiteral(".sqlite");
    config.thumbnailDir = photosCache + QStringLiteral("/thumbnails");
    config.trashDir = AppPaths::trash();
    return config;
}

std::shared_ptr<PhotoLibraryCore> PhotoLibraryCore::shared()
{
    {
        std::unique_lock lock(g_sharedMutex);
        if (g_shared)
            return g_shared;
        if (g_opening && dispatch_is_main_thread()) {
            // The main thread never waits for an index: it reads what is there so far.
            g_published.wait(lock, [] { return g_shared || g_indexing || !g_opening; });
            if (g_shared)
                return g_shared;
            if (g_indexing)
                return g_indexing;
        }
    }
    std::lock_guard opening(g_openMutex);
    int generation = 0;
    {
        std::lock_guard lock(g_sharedMutex);
        if (g_shared)
            return g_shared;
        g_opening = true;
        generation = g_generation;
    }
    auto publish = [generation](const std::shared_ptr<PhotoLibraryCore>& indexing, const std::shared_ptr<PhotoLibraryCore>& done) {
        std::lock_guard lock(g_sharedMutex);
        if (generation != g_generation)
            return;
        g_indexing = indexing;
        g_shared = done;
        g_opening = indexing != nullptr;
        g_published.notify_all();
    };
    std::shared_ptr<PhotoLibraryCore> core = open(defaultConfig(), false);
    if (!core) {
        publish(nullptr, nullptr);
        return nullptr;
    }
    publish(core, nullptr);
    core->rescan();
    publish(nullptr, core);
    // Keep the thumbnail cache within its budget, in the background.
    const QString folder = core->config().thumbnailDir;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [folder] {
        ThumbnailCache(folder).pruneDisk(kThumbnailDiskBudget);
    });
    return core;
}

std::shared_ptr<PhotoLibraryCore> PhotoLibraryCore::sharedOpen()
{
    {
        std::unique_lock lock(g_sharedMutex);
        g_published.wait(lock, [] { return g_shared || g_indexing || !g_opening; });
        if (g_shared)
            return g_shared;
        if (g_indexing)
            return g_indexing;
    }
    return shared();
}

void PhotoLibraryCore::willOpenShared()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_opening = true;
}

void PhotoLibraryCore::waitUntilIndexed()
{
    if (dispatch_is_main_thread())
        return;
    std::unique_lock lock(g_sharedMutex);
    g_published.wait(lock, [] { return g_shared || !g_opening; });
}

void PhotoLibraryCore::setIndexGrewHandler(std::function<void()> handler)
{
    std::lock_guard lock(g_sharedMutex);
    g_onIndexGrew = std::move(handler);
}

void PhotoLibraryCore::stopRescans()
{
    g_stopRescans.store(true);
}

void PhotoLibraryCore::resetShared()
{
    std::lock_guard lock(g_sharedMutex);
    g_shared.reset();
    g_indexing.reset();
    g_opening = false;
    ++g_generation;
    g_published.notify_all();
}

std::shared_ptr<PhotoLibraryCore> PhotoLibraryCore::open(const Config& config, bool rescan)
{
    QString error;
    std::unique_ptr<AssetStore> store = AssetStore::open(config.indexFile, &error);
    if (!store) {
        // The folder still works without a saved index: keep one in memory for this run.
        Console::log(error + QStringLiteral("; keeping the index in memory"));
        store = AssetStore::open(QStringLiteral(":memory:"), &error);
        if (!store) {
            Console::log(error);
            return nullptr;
        }
    }
    // Moves to the Trash cut short by an earlier run (the original files stayed in place).
    if (!config.trashDir.isEmpty())
        TrashFolder::removeInterruptedMoves(config.trashDir);
    auto core = std::make_shared<PhotoLibraryCore>(config, std::move(store));
    if (rescan)
        core->rescan();
    return core;
}

PhotoLibraryCore::PhotoLibraryCore(Config config, std::unique_ptr<AssetStore> store)
    : m_config(std::move(config))
    , m_store(std::move(store))
    , m_thumbnails(m_config.thumbnailDir)
{
}

ScanStats PhotoLibraryCore::lastScan() const
{
    std::lock_guard lock(m_mutex);
    return m_lastScan;
}

ScanStats PhotoLibraryCore::rescan()
{
    QStringList skip;
    for (const QString& folder : {m_config.trashDir, m_config.thumbnailDir, QFileInfo(m_config.indexFile).absolutePath()})
        if (!folder.isEmpty())
            skip << folder;
    const auto committed = [] {
        std::function<void()> handler;
        {
            std::lock_guard lock(g_sharedMutex);
            handler = g_onIndexGrew;
        }
        if (handler)
            handler();
        PHPhotoLibrary::notifyChangeObservers();
    };
    const ScanStats stats = rescanLibrary(*m_store, m_config.root, skip, probeMediaFile, &g_stopRescans, committed);
    // The last batch is committed as the scan returns; readers hear of it like the others, or a
    // picker that listed the library part-way would never show the last items.
    if (stats.added > 0 || stats.updated > 0 || stats.restored > 0 || stats.removed > 0)
        committed();
    std::lock_guard lock(m_mutex);
    m_lastScan = stats;
    // Rows of changed files may differ: make fresh objects from now on. (A first index only
    // adds rows, so the objects handed out while it ran stay the library's.)
    if (stats.updated > 0 || stats.restored > 0)
        m_registry.clear();
    return stats;
}

PHFetchResult<PHAsset> PhotoLibraryCore::fetch(PHAssetMediaType mediaType, const PHFetchOptionsPtr& options)
{
    return resultOf(m_store->fetchIds(mediaType, ascendingFor(options)));
}

namespace {

// The items of one fetch result: ids in order, assets made a page at a time on first access
// and then held by the result (so reading a result through costs one query per page).
struct ResultPages {
    std::vector<std::int64_t> ids;
    std::mutex mutex;
    std::vector<PHAssetPtr> assets;
};

} // namespace

PHFetchResult<PHAsset> PhotoLibraryCore::resultOf(std::vector<std::int64_t> ids)
{
    auto pages = std::make_shared<ResultPages>();
    pages->ids = std::move(ids);
    pages->assets.resize(pages->ids.size());
    // The result keeps the library alive: it may be read after a test has reset the shared one.
    std::shared_ptr<PhotoLibraryCore> self = shared_from_this();
    return PHFetchResult<PHAsset>(pages->ids.size(), [self, pages](std::size_t index) {
        std::lock_guard lock(pages->mutex);
        if (!pages->assets[index])
            self->loadPage(pages->ids, pages->assets, index);
        return pages->assets[index];
    });
}

void PhotoLibraryCore::loadPage(const std::vector<std::int64_t>& ids, std::vector<PHAssetPtr>& assets, std::size_t index)
{
    const std::size_t first = index / AssetStore::kPageSize * AssetStore::kPageSize;
    const std::size_t last = std::min(ids.size(), first + AssetStore::kPageSize);
    std::vector<std::int64_t> page;
    for (std::size_t i = first; i < last; ++i)
        if (!assets[i])
            page.push_back(ids[i]);
    QHash<std::int64_t, PHAssetPtr> made;
    for (AssetRecord& record : m_store->recordsByIds(page)) {
        const std::int64_t id = record.id;
        made.insert(id, assetFor(std::move(record)));
    }
    for (std::size_t i = first; i < last; ++i)
        if (!assets[i])
            assets[i] = made.value(ids[i]);
}

PHAssetPtr PhotoLibraryCore::assetFor(AssetRecord record)
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_registry.find(record.id); it != m_registry.end())
        if (PHAssetPtr alive = it.value().lock())
            return alive;
    auto asset = std::make_shared<const PHAsset>(std::move(record));
    m_registry.insert(asset->record().id, asset);
    // Forget the entries of objects nobody holds any more, now and then.
    if (++m_insertsSincePrune > 4096 && m_insertsSincePrune > m_registry.size()) {
        m_insertsSincePrune = 0;
        m_registry.removeIf([](const auto& entry) { return entry.value().expired(); });
    }
    return asset;
}

PHAssetPtr PhotoLibraryCore::assetForId(std::int64_t id)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_registry.find(id); it != m_registry.end())
            if (PHAssetPtr alive = it.value().lock())
                return alive;
    }
    std::optional<AssetRecord> record = m_store->recordById(id);
    return record ? assetFor(std::move(*record)) : nullptr;
}

PHAssetPtr PhotoLibraryCore::assetForUuid(const QString& uuid)
{
    std::optional<AssetRecord> record = m_store->recordByUuid(uuid);
    return record ? assetFor(std::move(*record)) : nullptr;
}

std::optional<AssetRecord> PhotoLibraryCore::addFile(const QString& path, QString* error, std::optional<std::int64_t> creationMs)
{
    const MediaKind kind = mediaKindForFileName(path);
    const std::optional<FileStampInfo> stamp = statFile(path);
    if (!stamp) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    const std::optional<MediaFacts> facts = probeMediaFile(path, kind, error);
    if (!facts)
        return std::nullopt;
    AssetRecord record = newRecordFor(path, *facts, *stamp);
    if (creationMs)
        record.creationMs = *creationMs;
    record.id = m_store->insert(record);
    if (record.id == 0) {
        if (error)
            *error = QStringLiteral("cannot add %1 to the library index").arg(path);
        return std::nullopt;
    }
    return record;
}

bool PhotoLibraryCore::markTrashed(const AssetRecord& record, const QString& trashPath)
{
    AssetRecord trashed = record;
    trashed.trashed = true;
    trashed.originalPath = record.path;
    trashed.path = trashPath;
    return m_store->update(trashed);
}
