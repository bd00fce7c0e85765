/*
 * Collects the photo and movie files below a folder by walking it depth first. Walker reads one
 * folder at a time and hands each directory entry to a check that descends into it, drops it or
 * appends it to the result with its size, times and identity. Paths stay raw bytes during the walk
 * and become QString when a file name is examined or logged. The single-file lookup at the end
 * builds its stamp the same way, so the two can be compared.
 */
#include "LibraryWalk.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The root is depth 0, so folders down to depth 64 are read and deeper ones are left out without a
// console line.
constexpr int kMaxDepth = 64;

FileStampInfo stampOf(const struct stat& st)
{
    // Seconds and nanoseconds are joined into one count: 5 s and 20 ns give 5'000'000'020.
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// What a file of this mode is, for the console; empty for regular files.
QString specialKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISREG(mode))
        return {};
    return QStringLiteral("a special file");
}

void skipLine(const QByteArray& path, const QString& why)
{
    Console::log(QStringLiteral("Photo library: skipping %1: %2").arg(FilePath::displayText(FilePath::fromBytes(path)), why));
}

struct Walker {
    // Held as bytes to match the paths built from directory entries. The comparison is exact, so a
    // trailing slash would keep a folder from being skipped.
    QSet<QByteArray> skip;
    std::vector<FoundFile>& out;

    void folder(const QByteArray& dirPath, int depth)
    {
        if (depth > kMaxDepth)
            return;
        // The handle stays open while sub-folders are walked, so a deep tree holds one descriptor
        // per level, up to 65 with the depth limit.
        DirHandle dir(opendir(dirPath.constData()));
        if (!dir) {
            Console::log(QStringLiteral("Photo library: cannot read the folder %1").arg(FilePath::displayText(FilePath::fromBytes(dirPath))));
            return;
        }
        // Lets entries be examined by name relative to the open folder. The descriptor belongs to
        // the DIR and must not be closed separately.
        const int fd = dirfd(dir.get());
        while (const dirent* entry = readdir(dir.get()))
            this->entry(fd, dirPath, entry, depth);
    }

    void entry(int fd, const QByteArray& dirPath, const dirent* entry, int depth)
    {
        const char* name = entry->d_name;
        if (name[0] == '.')
            return;   // ".", "..", hidden entries, among them unfinished writes (AtomicFile)
        const QByteArray path = dirPath + '/' + name;
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return;
            // Some file systems do not report the entry type, so it is taken from the mode.
            // DT_FIFO stands here for whatever is not a folder, link or regular file; the branch
            // for special files reads the real mode again for its message.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
        }
        if (type == DT_DIR) {
            if (!skip.contains(path))
                folder(path, depth + 1);
            return;
        }
        const QString filePath = FilePath::fromBytes(path);
        const MediaKind kind = mediaKindForFileName(filePath);
        // The name is tested before the special-file and link checks, so entries without a media
        // name cause no console line.
        if (kind == MediaKind::None)
            return;
        if (type == DT_REG) {
            // Besides supplying the stamp, this checks the mode again, since the entry may have
            // been replaced after the folder was read.
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                out.push_back({filePath, kind, stampOf(st), false});
            return;
        }
        if (type != DT_LNK) {
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                skipLine(path, specialKind(st.st_mode).isEmpty() ? QStringLiteral("a special file") : specialKind(st.st_mode));
            return;
        }
        // A link: stat what it reaches, without opening it.
        if (fstatat(fd, name, &st, 0) != 0) {
            // Copied at once, because later calls may overwrite errno.
            const int failure = errno;
            if (failure == ELOOP)
                skipLine(path, QStringLiteral("a link loop"));
            else if (failure == ENOENT || failure == ENOTDIR)
                skipLine(path, QStringLiteral("a broken link"));
            else
                skipLine(path, QStringLiteral("a link that cannot be followed (%1)").arg(QString::fromLocal8Bit(strerror(failure))));
            return;
        }
        const QString kindText = specialKind(st.st_mode);
        if (!kindText.isEmpty()) {
            skipLine(path, QStringLiteral("a link to %1").arg(kindText));
            return;
        }
        out.push_back({filePath, kind, stampOf(st), true});
    }
};

} // namespace

std::vector<FoundFile> walkLibrary(const QString& root, const QSet<QString>& skip)
{
    std::vector<FoundFile> found;
    Walker walker{{}, found};
    for (const QString& folder : skip)
        walker.skip.insert(FilePath::toBytes(folder));
    walker.folder(FilePath::toBytes(root), 0);
    return found;
}

std::optional<FileStampInfo> statFile(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link to a regular file gives the stamp of its target, as in the
    // walk.
    if (::stat(FilePath::toBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampOf(st);
}
