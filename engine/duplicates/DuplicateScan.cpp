#include "DuplicateScan.h"

#include "platform/foundation/Console.h"
#include "platform/photos/FingerprintStore.h"
#include "platform/similarity/ParallelFor.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace DuplicateScan {

namespace {

// Files read between two writes to the store.
constexpr std::size_t kChunk = 512;

} // namespace

std::optional<Result> scan(const std::vector<Item>& items, const Options& options)
{
    const std::size_t total = items.size();
    std::vector<MediaFingerprint> prints(total);
    std::vector<char> fresh(total, 0);
    std::vector<QString> reasons(total);
    std::atomic<std::size_t> done {0};
    auto isCancelled = [&] { return options.cancelled && options.cancelled->load(); };
    auto keyOf = [](const Item& item) { return FingerprintStore::Key {QFile::encodeName(item.path), item.fileSize, item.mtimeNs}; };

    // What the store knows, in one pass over it; only the rest is read from the files.
    std::vector<char> known(total, 0);
    if (options.store) {
        QHash<QByteArray, std::size_t> positionOf;
        positionOf.reserve(qsizetype(total));
        for (std::size_t i = 0; i < total; ++i)
            positionOf.insert(QFile::encodeName(items[i].path), i);
        options.store->forEachStored(kFingerprintFormat, [&](const FingerprintStore::Key& key, QByteArrayView payload) {
            const auto at = positionOf.constFind(key.path);
            if (at == positionOf.constEnd())
                return;
            const std::size_t i = at.value();
            if (items[i].fileSize != key.fileSize || items[i].mtimeNs != key.mtimeNs)
                return;
            if (std::optional<MediaFingerprint> print = decodeFingerprint(QByteArray::fromRawData(payload.data(), payload.size()))) {
                prints[i] = std::move(*print);
                known[i] = 1;
            }
        });
        const auto reused = std::size_t(std::count(known.begin(), known.end(), 1));
        done = reused;
        if (reused > 0 && options.progress)
            options.progress(reused, total);
    }

    Result result;
    for (std::size_t begin = 0; begin < total; begin += kChunk) {
        const std::size_t end = std::min(total, begin + kChunk);
        similarity::parallelFor(end - begin, options.threads, [&](std::size_t k) {
            const std::size_t i = begin + k;
            if (isCancelled())
                return;
            if (known[i])
                return;
            const Item& item = items[i];
            prints[i] = options.media == Media::Photo ? fingerprintPhotoFile(item.path, &reasons[i])
                                                      : fingerprintVideoFile(item.path, item.duration, &reasons[i]);
            fresh[i] = 1;
            const std::size_t now = ++done;
            if (options.progress && (now * 100 / total != (now - 1) * 100 / total))
                options.progress(now, total);
        });
        if (options.store && std::any_of(fresh.begin() + std::ptrdiff_t(begin), fresh.begin() + std::ptrdiff_t(end), [](char f) { return f != 0; })) {
            // Only a chunk with something new takes the write lock.
            FingerprintStore::Batch batch(*options.store);
            for (std::size_t i = begin; i < end; ++i)
                if (fresh[i])
                    options.store->store(keyOf(items[i]), kFingerprintFormat, encodeFingerprint(prints[i]));
        }
        if (isCancelled())
            return std::nullopt;
    }

    for (std::size_t i = 0; i < total; ++i) {
        result.decoded += fresh[i] ? 1 : 0;
        result.reused += fresh[i] ? 0 : 1;
        if (prints[i].frames.empty()) {
            if (++result.unreadable == 1 && fresh[i])
                Console::log(QStringLiteral("Duplicate scan: cannot read %1: %2").arg(items[i].path, reasons[i]));
        }
    }
    if (options.media == Media::Photo) {
        std::vector<QSize> sizes(total);
        for (std::size_t i = 0; i < total; ++i)
            sizes[i] = items[i].pixelSize;
        result.groups = groupPhotos(prints, sizes, options.thresholds, options.threads);
    } else {
        result.groups = groupVideos(prints, options.thresholds, options.threads);
    }
    if (isCancelled())
        return std::nullopt;
    // A whole scan is a good moment to drop what files gone since left in the index.
    const std::size_t forgotten = options.store ? options.store->forgetVanishedFiles() : 0;
    Console::log(QStringLiteral("Duplicate scan: %1 items, %2 read, %3 from the index, %4 unreadable, %5 in groups, %6 gone files forgotten")
                     .arg(total)
                     .arg(result.decoded)
                     .arg(result.reused)
                     .arg(result.unreadable)
                     .arg(std::count_if(result.groups.groupOf.begin(), result.groups.groupOf.end(), [](int g) { return g >= 0; }))
                     .arg(forgotten));
    return result;
}

} // namespace DuplicateScan
