#include "DuplicateScan.h"

#include "ScanMemory.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"
#include "platform/photos/FingerprintStore.h"
#include "platform/photos/MediaProbe.h"
#include "platform/similarity/ParallelFor.h"

#include <QHash>

#include <algorithm>
#include <climits>

#include <unistd.h>

namespace DuplicateScan {

namespace {

// Files read between two writes to the store.
constexpr std::size_t kChunk = 512;
// Stored prints decoded together (their bytes are copied out of the store for it).
constexpr std::size_t kDecodeBatch = 1024;

// A file's name in the store: absolute, so that a relative path given from another folder
// neither reads another file's row nor misses its own.
QByteArray storedPath(const QString& path)
{
    QByteArray bytes = FilePath::toBytes(path);
    if (bytes.startsWith('/'))
        return bytes;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return bytes;
    QByteArray current(buffer);
    if (!current.endsWith('/'))
        current.append('/');
    return current + (bytes.startsWith("./") ? bytes.mid(2) : bytes);
}

FingerprintStore::Key keyOf(const Item& item)
{
    return {storedPath(item.path), item.fileSize, item.mtimeNs};
}

// What the scan holds of one item: a photo's fingerprint or a video's sequence.
struct Print {
    MediaFingerprint photo;
    VideoSequence video;
    bool empty(Media media) const { return media == Media::Photo ? photo.frames.empty() : video.frames.empty(); }
};

std::optional<Print> fromStore(FingerprintStore& store, const Item& item, Media media, bool retryUnreadable, std::uint64_t& digest)
{
    Print print;
    if (media == Media::Photo) {
        const std::optional<QByteArray> bytes = store.find(keyOf(item), kFingerprintFormat);
        const std::optional<MediaFingerprint> photo = bytes ? decodeFingerprint(*bytes) : std::nullopt;
        if (!photo)
            return std::nullopt;
        print.photo = *photo;
        digest = printDigest(*bytes);
    } else {
        const std::optional<QByteArray> bytes = store.find(keyOf(item), kVideoSequenceFormat);
        const std::optional<VideoSequence> video = bytes ? decodeVideoSequence(*bytes) : std::nullopt;
        if (!video)
            return std::nullopt;
        print.video = *video;
    }
    if (retryUnreadable && print.empty(media))
        return std::nullopt;
    return print;
}

QByteArray encoded(const Print& print, Media media)
{
    return media == Media::Photo ? encodeFingerprint(print.photo) : encodeVideoSequence(print.video);
}

// Fills in what the item does not know yet (a photo's pixel size, a video's length) from the
// file's headers; false with `failure` set when the file is not one we read.
bool probe(Item& item, Media media, QString& failure)
{
    const bool photo = media == Media::Photo;
    if (photo ? !item.pixelSize.isEmpty() : item.duration > 0)
        return true;
    QString reason;
    const std::optional<MediaFacts> facts = probeMediaFile(item.path, photo ? MediaKind::Photo : MediaKind::Movie, &reason);
    if (!facts) {
        failure = (photo ? QStringLiteral("is not a photo Tessarin reads: ") : QStringLiteral("is not a video Tessarin reads: ")) + reason;
        return false;
    }
    item.pixelSize = QSize(facts->pixelWidth, facts->pixelHeight);
    item.duration = facts->duration;
    return true;
}

// Reads one file; on failure the print is empty and `failure` says why.
Print readFile(const Item& item, Media media, QString& failure)
{
    Print print;
    QString reason;
    if (media == Media::Photo)
        print.photo = fingerprintPhotoFile(item.path, &reason);
    else
        print.video = fingerprintVideoSequence(item.path, item.duration, &reason);
    if (print.empty(media))
        failure = QStringLiteral("is damaged or cannot be decoded: %1").arg(reason.isEmpty() ? QStringLiteral("no picture") : reason);
    return print;
}

// Groups the photos of a scan that is not the latest one kept, with what earlier scans learnt.
void groupScannedPhotos(const std::vector<Item>& items, std::vector<MediaFingerprint> photos,
                        std::vector<std::optional<PhotoPrints::Brief>> briefs, const std::vector<std::uint64_t>& digests,
                        const std::vector<QSize>& sizes, const Options& options, Result& result)
{
    const std::size_t total = items.size();
    // The grids of a photo left in the store, as they were kept (the digest its verdicts are
    // kept under); the file itself when the row has changed since.
    auto fetch = [&](std::size_t i) {
        if (options.store) {
            const std::optional<QByteArray> bytes = options.store->find(keyOf(items[i]), kFingerprintFormat);
            std::optional<MediaFingerprint> print = bytes && printDigest(*bytes) == digests[i] ? decodeFingerprint(*bytes) : std::nullopt;
            if (print)
                return std::move(*print);
        }
        QString failure;
        MediaFingerprint print = fingerprintPhotoFile(items[i].path, &failure);
        if (print.frames.empty())
            Console::log(QStringLiteral("Duplicate scan: %1 cannot be read again: %2").arg(FilePath::displayText(items[i].path), failure));
        return print;
    };
    const PhotoPrints photoPrints(std::move(photos), std::move(briefs), fetch);
    std::optional<ScanMemory> memory;
    if (options.store) {
        std::vector<QByteArray> paths(total);
        for (std::size_t i = 0; i < total; ++i)
            paths[i] = storedPath(items[i].path);
        memory.emplace(*options.store, paths, digests, options.thresholds);
    }
    result.groups = groupPhotos(photoPrints, sizes, options.thresholds, options.threads, memory ? &*memory : nullptr, options.cancelled);
    if (memory && !(options.cancelled && options.cancelled->load())) {
        memory->save();
        result.pairsJudged = memory->pairsJudged();
        result.pairsReused = memory->verdictsReused();
        result.queriesAsked = memory->queriesAsked();
    }
    result.printsFetched = photoPrints.fetched();
}

} // namespace

std::optional<Result> scan(const std::vector<Item>& given, const Options& options)
{
    std::vector<Item> items = given;
    const std::size_t total = items.size();
    std::vector<Print> prints(total);
    std::vector<char> fresh(total, 0);
    // Photos: the digest of each print as the store keeps it (0: not kept), for ScanMemory.
    std::vector<std::uint64_t> digests(total, 0);
    Result result;
    result.failures.resize(total);
    std::atomic<std::size_t> done {0};
    auto isCancelled = [&] { return options.cancelled && options.cancelled->load(); };

    // What the store knows, in one pass over it; only the rest is read from the files. A photo's
    // row gives its brief at once; the other rows are decoded on every core, a batch at a time.
    std::vector<char> known(total, 0);
    // Photos kept whole in the store: only their briefs are read now; their grids are fetched if
    // a pair of them has to be judged (PhotoPrints).
    std::vector<std::optional<PhotoPrints::Brief>> briefs(total);
    auto notRead = [&](std::size_t i) { return !briefs[i] && prints[i].empty(options.media); };
    // Each item's name in the store, and the item of each name.
    QHash<QByteArray, std::size_t> positionOf;
    if (options.store) {
        positionOf.reserve(qsizetype(total));
        for (std::size_t i = 0; i < total; ++i)
            positionOf.insert(storedPath(items[i].path), i);
        const bool photo = options.media == Media::Photo;
        struct StoredRow {
            std::size_t item;
            QByteArray bytes;
        };
        std::vector<StoredRow> batch;
        batch.reserve(kDecodeBatch);
        auto decodeBatch = [&] {
            similarity::parallelFor(batch.size(), options.threads, [&](std::size_t k) {
                const std::size_t i = batch[k].item;
                const QByteArray& bytes = batch[k].bytes;
                Print print;
                if (photo) {
                    std::optional<MediaFingerprint> decoded = decodeFingerprint(bytes);
                    if (!decoded)
                        return;
                    print.photo = std::move(*decoded);
                } else {
                    std::optional<VideoSequence> decoded = decodeVideoSequence(bytes);
                    if (!decoded)
                        return;
                    print.video = std::move(*decoded);
                }
                if (options.retryUnreadable && print.empty(options.media))
                    return;
                prints[i] = std::move(print);
                known[i] = 1;
                if (photo)
                    digests[i] = printDigest(bytes);
            });
            batch.clear();
        };
        // A photo with detail keeps its grids in the store; the few others are decoded whole.
        auto keptBrief = [&](std::size_t i, QByteArrayView payload) {
            const std::optional<StoredPrintView> view = viewFingerprint(payload);
            if (!view || view->frames != 1 || hasLittleDetail(view->flat, view->detail, view->cb, view->cr))
                return false;
            briefs[i] = PhotoPrints::Brief {true, false, view->dctHash, view->copyKeys};
            known[i] = 1;
            digests[i] = printDigest(payload);
            return true;
        };
        // A path is the store's key: each item is met at most once.
        options.store->forEachStored(photo ? kFingerprintFormat : kVideoSequenceFormat,
                                     [&](const FingerprintStore::Key& key, QByteArrayView payload) {
            const auto at = positionOf.constFind(key.path);
            if (at == positionOf.constEnd())
                return;
            const std::size_t i = at.value();
            if (items[i].fileSize != key.fileSize || items[i].mtimeNs != key.mtimeNs)
                return;
            if (photo && keptBrief(i, payload))
                return;
            batch.push_back({i, payload.toByteArray()});
            if (batch.size() == kDecodeBatch)
                decodeBatch();
        });
        decodeBatch();
    }

    for (std::size_t begin = 0; begin < total; begin += kChunk) {
        const std::size_t end = std::min(total, begin + kChunk);
        similarity::parallelFor(end - begin, options.threads, [&](std::size_t k) {
            const std::size_t i = begin + k;
            if (isCancelled())
                return;
            QString& failure = result.failures[i];
            std::optional<Print> print;
            // A photo's size is needed even when its fingerprint is kept (a cheap header read).
            const bool needsSize = options.media == Media::Photo && items[i].pixelSize.isEmpty();
            if (known[i] && !needsSize) {
                if (notRead(i))
                    failure = QStringLiteral("cannot be read (unchanged since an earlier scan could not read it)");
            } else if (known[i]) {
                if (!probe(items[i], options.media, failure)) {
                    print = Print {};
                    fresh[i] = 1;
                }
            } else if (needsSize && !probe(items[i], options.media, failure)) {
                print = Print {};
                fresh[i] = 1;
            } else {
                if (options.store)
                    print = fromStore(*options.store, items[i], options.media, options.retryUnreadable, digests[i]);
                if (print && print->empty(options.media))
                    failure = QStringLiteral("cannot be read (unchanged since an earlier scan could not read it)");
                if (!print) {
                    print = probe(items[i], options.media, failure) ? readFile(items[i], options.media, failure) : Print {};
                    fresh[i] = 1;
                }
            }
            if (print)
                prints[i] = std::move(*print);
            const std::size_t now = ++done;
            if (options.progress && (now * 100 / total != (now - 1) * 100 / total))
                options.progress(now, total);
        });
        if (options.store && std::any_of(fresh.begin() + std::ptrdiff_t(begin), fresh.begin() + std::ptrdiff_t(end), [](char f) { return f != 0; })) {
            // Only a chunk with something new takes the write lock.
            FingerprintStore::Batch batch(*options.store);
            for (std::size_t i = begin; i < end; ++i)
                if (fresh[i]) {
                    const QByteArray bytes = encoded(prints[i], options.media);
                    const bool photo = options.media == Media::Photo;
                    if (options.store->store(keyOf(items[i]), photo ? kFingerprintFormat : kVideoSequenceFormat, bytes) && photo)
                        digests[i] = printDigest(bytes);
                }
        }
        if (isCancelled())
            return std::nullopt;
    }

    for (std::size_t i = 0; i < total; ++i) {
        result.decoded += fresh[i] ? 1 : 0;
        result.reused += fresh[i] ? 0 : 1;
        if (notRead(i) && ++result.unreadable == 1)
            Console::log(QStringLiteral("Duplicate scan: %1 %2").arg(FilePath::displayText(items[i].path), result.failures[i]));
    }
    if (options.media == Media::Photo) {
        std::vector<MediaFingerprint> photos(total);
        std::vector<QSize> sizes(total);
        for (std::size_t i = 0; i < total; ++i) {
            photos[i] = std::move(prints[i].photo);
            sizes[i] = items[i].pixelSize;
        }
        std::vector<Print>().swap(prints);
        const std::uint64_t resultKey = options.store ? keptResultKey(digests, sizes, options.thresholds) : 0;
        const std::optional<QByteArray> keptBytes = resultKey ? options.store->storedResult(resultKey) : std::nullopt;
        if (std::optional<Groups> kept = keptBytes ? decodeGroups(*keptBytes, total) : std::nullopt) {
            // The very same photos as the latest scan: its groups stand.
            result.groups = std::move(*kept);
            result.resultKept = true;
        } else {
            groupScannedPhotos(items, std::move(photos), std::move(briefs), digests, sizes, options, result);
            if (resultKey && !isCancelled())
                options.store->storeResult(resultKey, encodeGroups(result.groups));
        }
    } else {
        std::vector<VideoSequence> videos(total);
        for (std::size_t i = 0; i < total; ++i)
            videos[i] = std::move(prints[i].video);
        result.groups = groupVideos(videos, options.threads, options.cancelled);
    }
    if (isCancelled())
        return std::nullopt;
    // A whole scan is a good moment to drop what files gone since left in the index (the files
    // just scanned need no look).
    const std::size_t forgotten
        = options.store ? options.store->forgetVanishedFiles([&](QByteArrayView path) { return positionOf.contains(QByteArray::fromRawData(path.data(), path.size())); }) : 0;
    Console::log(QStringLiteral("Duplicate scan: %1 items, %2 read, %3 from the index, %4 unreadable, %5 in groups, %6 gone files forgotten, "
                                "%7 pairs judged, %8 verdicts reused, %9 copy queries asked, %10 kept prints fetched%11")
                     .arg(total)
                     .arg(result.decoded)
                     .arg(result.reused)
                     .arg(result.unreadable)
                     .arg(std::count_if(result.groups.groupOf.begin(), result.groups.groupOf.end(), [](int g) { return g >= 0; }))
                     .arg(forgotten)
                     .arg(result.pairsJudged)
                     .arg(result.pairsReused)
                     .arg(result.queriesAsked)
                     .arg(result.printsFetched)
                     .arg(result.resultKept ? QStringLiteral("; the same photos as the latest scan, whose groups stand") : QString()));
    return result;
}

} // namespace DuplicateScan
