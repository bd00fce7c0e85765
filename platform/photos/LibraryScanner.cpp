/*
 * Compares the files found on disk with the rows of the store and writes the differences. Paths
 * are first grouped by device and inode so that one file yields one item, then each item is
 * matched against live rows, remembered unreadable files and trashed rows, in that order, and
 * probed when none of them settles it. Rows, aliases and unreadable entries of vanished paths are
 * cleaned up last, because that is correct only once the loop has reached all found files. The
 * loop fills the set of seen paths and the path-to-row map which that cleanup relies on.
 */
#include "LibraryScanner.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Orders the paths of one file: plain paths before links, then the path already indexed, then
// by bytes. The first is the item's path, the rest its aliases.
void orderPaths(std::vector<const FoundFile*>& paths, const QHash<QString, AssetRecord>& live)
{
    // For example, with b.jpg already indexed, a.jpg new and 0.jpg a symbolic link to them, the
    // order is b.jpg, a.jpg, 0.jpg. Preferring the indexed path keeps an item's row and identifier
    // when another hard link to its file appears. The byte comparison makes the result independent
    // of the order in which the folder was read.
    std::sort(paths.begin(), paths.end(), [&](const FoundFile* a, const FoundFile* b) {
        if (a->viaLink != b->viaLink)
            return !a->viaLink;
        const bool aIndexed = live.contains(a->path), bIndexed = live.contains(b->path);
        if (aIndexed != bIndexed)
            return aIndexed;
        return FilePath::toBytes(a->path) < FilePath::toBytes(b->path);
    });
}

// Whether anything (a file, a link, even a broken one) is at `path`.
bool pathExists(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as present.
    return ::lstat(FilePath::toBytes(path).constData(), &st) == 0;
}

} // namespace

AssetRecord newRecordFor(const QString& path, const MediaFacts& facts, const FileStampInfo& stamp)
{
    AssetRecord record;
    record.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    record.mediaType = facts.mediaType;
    // The fallback turns nanoseconds into milliseconds: 1'700'000'000'123'456'789 becomes
    // 1'700'000'000'123.
    record.creationMs = facts.creationMs.value_or(stamp.mtimeNs / 1'000'000);
    record.pixelWidth = facts.pixelWidth;
    record.pixelHeight = facts.pixelHeight;
    record.orientation = facts.orientation;
    record.duration = facts.duration;
    record.originalFilename = FilePath::displayText(QFileInfo(path).fileName());
    record.path = path;
    record.fileSize = stamp.size;
    record.mtimeNs = stamp.mtimeNs;
    record.device = stamp.device;
    record.inode = stamp.inode;
    record.ctimeNs = stamp.ctimeNs;
    return record;
}

ScanStats rescanLibrary(AssetStore& store, const QString& root, const QStringList& skip, const MediaProber& probe,
                        const std::atomic<bool>* stop, const std::function<void()>& committed)
{
    ScanStats stats;
    QSet<QString> skipPaths;
    for (const QString& folder : skip)
        skipPaths.insert(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const std::vector<FoundFile> everyPath = walkLibrary(QDir::cleanPath(QFileInfo(root).absoluteFilePath()), skipPaths);
    stats.files = int(everyPath.size());

    AssetStore::Transaction transaction(store);
    QHash<QString, AssetRecord> live;
    // Keyed by the path the file had before it was trashed. A multi-hash, since several files
    // trashed one after another can have had the same path.
    QMultiHash<QString, AssetRecord> trashedByOrigin;
    for (AssetRecord& record : store.records(true)) {
        if (record.trashed)
            trashedByOrigin.insert(record.originalPath, std::move(record));
        else
            live.insert(record.path, std::move(record));
    }
    QHash<QString, AssetStore::FileStamp> unreadable = store.unreadableFiles();

    // One item per file: group the paths by identity, keep the first of each group.
    QHash<QPair<std::uint64_t, std::uint64_t>, std::vector<const FoundFile*>> byFile;
    // QHash has no useful iteration order, so the identities are also listed as first met; this
    // keeps the probes in the walk's order.
    std::vector<QPair<std::uint64_t, std::uint64_t>> fileOrder;
    for (const FoundFile& file : everyPath) {
        const QPair<std::uint64_t, std::uint64_t> identity(file.stamp.device, file.stamp.inode);
        auto& paths = byFile[identity];
        if (paths.empty())
            fileOrder.push_back(identity);
        paths.push_back(&file);
    }
    std::vector<FoundFile> found;
    std::vector<QStringList> aliasesOfFound;
    found.reserve(fileOrder.size());
    for (const auto& identity : fileOrder) {
        std::vector<const FoundFile*>& paths = byFile[identity];
        orderPaths(paths, live);
        found.push_back(*paths.front());
        QStringList aliases;
        for (std::size_t i = 1; i < paths.size(); ++i)
            aliases << paths[i]->path;
        stats.aliases += int(aliases.size());
        aliasesOfFound.push_back(aliases);
    }
    QHash<QString, std::int64_t> itemOfPath;   // the row of each found file that has one

    auto readFile = [&](const FoundFile& file) -> std::optional<MediaFacts> {
        // Counts the attempt, successful or not, because the batch limit below is measured in
        // probes. A failure is stored with the file's size and time, which lets the next scan pass
        // over it without reading.
        ++stats.probed;
        QString error;
        auto facts = probe(file.path, file.kind, &error);
        if (!facts) {
            ++stats.unreadable;
            Console::log(QStringLiteral("Photo library: skipping %1: %2").arg(FilePath::displayText(file.path), error));
            store.setUnreadable(file.path, {file.stamp.size, file.stamp.mtimeNs});
        }
        return facts;
    };

    // Files are probed in the walk's order and committed in batches: a first index of a large
    // library that is stopped half-way resumes where it was at the next start, and readers see
    // the items of each batch as soon as it is committed (at least every kCommitInterval).
    constexpr int kProbesPerCommit = 200;
    constexpr std::int64_t kCommitIntervalMs = 250;
    int probedAtCommit = 0;
    QElapsedTimer sinceCommit;
    sinceCommit.start();
    QSet<QString> seen;
    for (const FoundFile& file : found) {
        if (stop && stop->load())
            return stats; // the transaction keeps what is done
        // Commits after 200 probes, or after 250 ms if at least one file was probed since the last
        // commit. Files that need no probe never trigger a commit by themselves.
        if (stats.probed - probedAtCommit >= kProbesPerCommit
            || (stats.probed > probedAtCommit && sinceCommit.elapsed() >= kCommitIntervalMs)) {
            transaction.checkpoint();
            probedAtCommit = stats.probed;
            sinceCommit.restart();
            if (committed)
                committed();
        }
        seen.insert(file.path);
        const AssetStore::FileStamp stamp{file.stamp.size, file.stamp.mtimeNs};
        if (auto it = live.find(file.path); it != live.end()) {
            AssetRecord& record = it.value();
            // Device and inode both 0 mean the row carries no identity; such a row is matched by
            // size and times alone.
            const bool identityKnown = record.device != 0 || record.inode != 0;
            const bool sameFile = !identityKnown || (record.device == file.stamp.device && record.inode == file.stamp.inode);
            // An edit in place that kept size and modification time still moved the change time.
            const bool sameChange = record.ctimeNs == 0 || record.ctimeNs == file.stamp.ctimeNs;
            // A different file moved onto this path fails the inode test even if its size and
            // modification time are equal, and is read again.
            if (sameFile && sameChange && record.fileSize == stamp.size && record.mtimeNs == stamp.mtimeNs) {
                if (!identityKnown || record.ctimeNs == 0) {
                    // An index written before identities and change times were kept: fill them in.
                    record.device = file.stamp.device;
                    record.inode = file.stamp.inode;
                    record.ctimeNs = file.stamp.ctimeNs;
                    store.update(record);
                }
                itemOfPath.insert(file.path, record.id);
                ++stats.unchanged;
                continue;
            }
            if (auto facts = readFile(file)) {
                AssetRecord changed = newRecordFor(file.path, *facts, file.stamp);
                // The row keeps its id, identifier and original file name, so references to the
                // item stay valid; dimensions, dates and stamps come from the new read.
                changed.id = record.id;
                changed.uuid = record.uuid;
                changed.originalFilename = record.originalFilename;
                store.update(changed);
                itemOfPath.insert(file.path, record.id);
                ++stats.updated;
            } else {
                // readFile has already remembered the path as unreadable. The path is in the seen
                // set too, so the sweep after the loop does not remove and count this row a second
                // time.
                store.remove(record.id);
                ++stats.removed;
            }
            continue;
        }
        // Unreadable last time with the same size and modification time: counted again, but
        // neither probed nor logged.
        if (auto it = unreadable.find(file.path); it != unreadable.end() && it.value() == stamp) {
            ++stats.unreadable;
            continue;
        }
        bool restored = false;
        for (auto it = trashedByOrigin.find(file.path); it != trashedByOrigin.end() && it.key() == file.path; ++it) {
            AssetRecord record = it.value();
            // The trashed copy must also be gone. While it still exists, the file here is a
            // separate one and gets a row of its own further down.
            if (record.fileSize == stamp.size && record.mtimeNs == stamp.mtimeNs && !pathExists(record.path)) {
                record.trashed = false;
                record.path = file.path;
                record.originalPath.clear();
                record.device = file.stamp.device;
                record.inode = file.stamp.inode;
                record.ctimeNs = file.stamp.ctimeNs;
                store.update(record);
                itemOfPath.insert(file.path, record.id);
                // Taken out of the hash so that the trash sweep below, which still sees the old
                // trash path in this entry, does not delete the row just revived. The iterator is
                // not used after this, as the loop ends here.
                trashedByOrigin.erase(it);
                ++stats.restored;
                restored = true;
                break;
            }
        }
        if (restored)
            continue;
        if (auto facts = readFile(file)) {
            store.forgetUnreadable(file.path);
            if (const std::int64_t id = store.insert(newRecordFor(file.path, *facts, file.stamp)); id != 0) {
                itemOfPath.insert(file.path, id);
                ++stats.added;
            }
        }
    }

    // Only the chosen path of each file is in the seen set, so a row whose path has become an
    // alias of another item is dropped here as well.
    for (const AssetRecord& record : std::as_const(live)) {
        if (!seen.contains(record.path)) {
            store.remove(record.id);
            ++stats.removed;
        }
    }
    for (const AssetRecord& record : std::as_const(trashedByOrigin)) {
        if (!pathExists(record.path))
            store.remove(record.id);
    }
    // Aliases are rebuilt from nothing on each complete scan, which also removes those whose path
    // has vanished.
    store.clearAliases();
    for (std::size_t i = 0; i < found.size(); ++i) {
        // A path missing from the map yields 0, as for an unreadable file; its aliases are not
        // recorded.
        const std::int64_t id = itemOfPath.value(found[i].path);
        if (id == 0)
            continue;
        for (const QString& alias : aliasesOfFound[i])
            store.addAlias(alias, id);
    }
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        if (!seen.contains(it.key()))
            store.forgetUnreadable(it.key());
    }
    return stats;
}
