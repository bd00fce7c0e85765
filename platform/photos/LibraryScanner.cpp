#include "LibraryScanner.h"

#include "platform/foundation/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::int64_t mtimeNsOf(const struct stat& st)
{
    return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

struct FoundFile {
    QString path;
    MediaKind kind;
    FileStampInfo stamp;
};

// Depth-first walk by file descriptors: one opendir and one fstatat per entry.
void walk(const QByteArray& dirPath, const QSet<QByteArray>& skip, int depth, std::vector<FoundFile>& out)
{
    if (depth > 64)
        return;
    DirHandle dir(opendir(dirPath.constData()));
    if (!dir) {
        Console::log(QStringLiteral("Photo library: cannot read the folder %1").arg(QFile::decodeName(dirPath)));
        return;
    }
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' || std::strstr(name, ".tessarin-part-"))
            continue;   // ".", "..", hidden entries and unfinished writes (AtomicFile)
        const QByteArray path = dirPath + '/' + name;
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_DIR) {
            if (!skip.contains(path))
                walk(path, skip, depth + 1, out);
            continue;
        }
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
            continue;
        const QString filePath = QFile::decodeName(path);
        const MediaKind kind = mediaKindForFileName(filePath);
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (!skip.contains(path))
                    walk(path, skip, depth + 1, out);
                continue;
            }
        }
        if (kind == MediaKind::None)
            continue;
        // Links to files count as the file; links to folders are not followed.
        if (fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        out.push_back({filePath, kind, {std::int64_t(st.st_size), mtimeNsOf(st)}});
    }
}

} // namespace

std::optional<FileStampInfo> statFile(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStampInfo{std::int64_t(st.st_size), mtimeNsOf(st)};
}

AssetRecord newRecordFor(const QString& path, const MediaFacts& facts, const FileStampInfo& stamp)
{
    AssetRecord record;
    record.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    record.mediaType = facts.mediaType;
    record.creationMs = facts.creationMs.value_or(stamp.mtimeNs / 1'000'000);
    record.pixelWidth = facts.pixelWidth;
    record.pixelHeight = facts.pixelHeight;
    record.orientation = facts.orientation;
    record.duration = facts.duration;
    record.originalFilename = QFileInfo(path).fileName();
    record.path = path;
    record.fileSize = stamp.size;
    record.mtimeNs = stamp.mtimeNs;
    return record;
}

ScanStats rescanLibrary(AssetStore& store, const QString& root, const QStringList& skip, const MediaProber& probe)
{
    ScanStats stats;
    QSet<QByteArray> skipPaths;
    for (const QString& folder : skip)
        skipPaths.insert(QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())));

    std::vector<FoundFile> found;
    walk(QFile::encodeName(QDir::cleanPath(QFileInfo(root).absoluteFilePath())), skipPaths, 0, found);
    stats.files = int(found.size());

    AssetStore::Transaction transaction(store);
    QHash<QString, AssetRecord> live;
    QMultiHash<QString, AssetRecord> trashedByOrigin;
    for (AssetRecord& record : store.records(true)) {
        if (record.trashed)
            trashedByOrigin.insert(record.originalPath, std::move(record));
        else
            live.insert(record.path, std::move(record));
    }
    QHash<QString, AssetStore::FileStamp> unreadable = store.unreadableFiles();

    auto readFile = [&](const FoundFile& file) -> std::optional<MediaFacts> {
        ++stats.probed;
        QString error;
        auto facts = probe(file.path, file.kind, &error);
        if (!facts) {
            ++stats.unreadable;
            Console::log(QStringLiteral("Photo library: skipping %1: %2").arg(file.path, error));
            store.setUnreadable(file.path, {file.stamp.size, file.stamp.mtimeNs});
        }
        return facts;
    };

    // Files are probed in the walk's order and committed in batches: a first index of a large
    // library that is stopped half-way resumes where it was at the next start.
    constexpr int kProbesPerCommit = 200;
    int probedAtCommit = 0;
    QSet<QString> seen;
    for (const FoundFile& file : found) {
        if (stats.probed - probedAtCommit >= kProbesPerCommit) {
            transaction.checkpoint();
            probedAtCommit = stats.probed;
        }
        seen.insert(file.path);
        const AssetStore::FileStamp stamp{file.stamp.size, file.stamp.mtimeNs};
        if (auto it = live.find(file.path); it != live.end()) {
            AssetRecord& record = it.value();
            if (record.fileSize == stamp.size && record.mtimeNs == stamp.mtimeNs) {
                ++stats.unchanged;
                continue;
            }
            if (auto facts = readFile(file)) {
                AssetRecord changed = newRecordFor(file.path, *facts, file.stamp);
                changed.id = record.id;
                changed.uuid = record.uuid;
                changed.originalFilename = record.originalFilename;
                store.update(changed);
                ++stats.updated;
            } else {
                store.remove(record.id);
                ++stats.removed;
            }
            continue;
        }
        if (auto it = unreadable.find(file.path); it != unreadable.end() && it.value() == stamp) {
            ++stats.unreadable;
            continue;
        }
        bool restored = false;
        for (auto it = trashedByOrigin.find(file.path); it != trashedByOrigin.end() && it.key() == file.path; ++it) {
            AssetRecord record = it.value();
            if (record.fileSize == stamp.size && record.mtimeNs == stamp.mtimeNs && !QFileInfo::exists(record.path)) {
                record.trashed = false;
                record.path = file.path;
                record.originalPath.clear();
                store.update(record);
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
            if (store.insert(newRecordFor(file.path, *facts, file.stamp)) != 0)
                ++stats.added;
        }
    }

    for (const AssetRecord& record : std::as_const(live)) {
        if (!seen.contains(record.path)) {
            store.remove(record.id);
            ++stats.removed;
        }
    }
    for (const AssetRecord& record : std::as_const(trashedByOrigin)) {
        if (!QFileInfo::exists(record.path))
            store.remove(record.id);
    }
    for (auto it = unreadable.cbegin(); it != unreadable.cend(); ++it) {
        if (!seen.contains(it.key()))
            store.forgetUnreadable(it.key());
    }
    return stats;
}
