/*
 * Writes files through a temporary sibling. A PartFile creates a randomly named file beside the
 * target, takes the data, and on commit syncs, closes and renames it; writeFile and copyFile run
 * that sequence in one call, while the free commit finishes a part file written elsewhere. Both
 * commits meet in moveIntoPlace, which replaces or keeps an existing target and then syncs the
 * folder. Apart from that, removeIn walks folders and deletes stale part files, told by the form
 * of their name and their age.
 */
#include "AtomicFile.h"

#include "FilePath.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void setError(QString* error, const QString& text)
{
    // Callers may pass a null error when they do not want the reason, as the folder sync in
    // moveIntoPlace does.
    if (error)
        *error = text;
}

QByteArray encoded(const QString& path)
{
    return FilePath::toBytes(path);
}

int closeOnce(int fd)
{
    // Linux closes the descriptor even when close() reports EINTR: never retry.
    return ::close(fd);
}

// fsync of an already written file, by path.
bool syncPath(const QByteArray& path, int flags, QString* error, const QString& what)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open %1: %2").arg(what, errnoText(errno)));
        return false;
    }
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // EINVAL: the file system cannot sync
    // Saved before the close, which may overwrite errno.
    const int syncErrno = errno;
    closeOnce(fd);
    if (!ok)
        setError(error, QStringLiteral("cannot flush %1: %2").arg(what, errnoText(syncErrno)));
    return ok;
}

// rename() that never replaces: renameat2(RENAME_NOREPLACE), or link()+unlink() where the file
// system lacks it. Returns 0 or an errno value.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean that the file system or the kernel does not support the flag, so the
    // link() way is tried. Any other errno is the real answer, EEXIST included.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // link() fails with EEXIST when the target exists, which gives the same guarantee as the flag.
    // Until the unlink below, the file has both names.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

bool moveIntoPlace(const QString& partPath, const QString& finalPath, AtomicFile::Existing existing, QString* error,
                   bool* alreadyExists)
{
    if (alreadyExists)
        *alreadyExists = false;
    const QByteArray from = encoded(partPath);
    const QByteArray to = encoded(finalPath);
    // Both branches give 0 or an errno value, so the checks below need not know which call ran.
    const int rc = existing == AtomicFile::Existing::Replace ? (::rename(from.constData(), to.constData()) == 0 ? 0 : errno)
                                                             : renameNoReplace(from, to);
    if (rc == EEXIST && existing == AtomicFile::Existing::Keep) {
        if (alreadyExists)
            *alreadyExists = true;
        setError(error, QStringLiteral("%1 already exists").arg(finalPath));
        return false; // the part file stays for another name
    }
    // Unlike the collision above, this failure removes the part file, so the caller has nothing
    // left to retry with. PartFile::commit relies on this difference when it sets m_done.
    if (rc != 0) {
        setError(error, QStringLiteral("cannot move %1 into place: %2").arg(finalPath, errnoText(rc)));
        ::unlink(from.constData());
        return false;
    }
    // The rename itself is only durable once the folder is flushed; a failure here does not
    // undo a complete file, so it is not reported.
    syncPath(encoded(QFileInfo(finalPath).absolutePath()), O_RDONLY | O_DIRECTORY, nullptr, {});
    return true;
}

// Returns the number of files deleted in this folder and, when recursive, below it. A folder that
// cannot be opened counts as 0 and does not stop the walk; the depth limit bounds both the
// recursion and the directory handles held open, one for each level.
int removeIn(const QByteArray& folder, bool recursive, std::int64_t olderThanNs, int depth)
{
    if (depth > 64)
        return 0;
    DirHandle dir(opendir(folder.constData()));
    if (!dir)
        return 0;
    // Borrowed from the DIR handle, which closes it; entries are then examined and deleted
    // relative to the open folder.
    const int fd = dirfd(dir.get());
    int removed = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const bool part = AtomicFile::isPartFileName(QByteArrayView(name));
        // Saves a stat for entries that can be neither deleted nor entered. DT_UNKNOWN must pass,
        // because some file systems do not report types and the entry may be a folder; fstatat
        // then decides.
        if (!part && (!recursive || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)))
            continue;
        struct stat st {};
        // Without following links, a link to a folder is not S_ISDIR and a link to a file is not
        // S_ISREG, so links are neither entered nor deleted.
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (recursive)
                removed += removeIn(folder + '/' + name, recursive, olderThanNs, depth + 1);
            continue;
        }
        const std::int64_t modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        // Type, age and name must all fit. The comparison is strict: a file modified exactly at
        // the cutoff stays. Only a successful unlink is counted.
        if (part && S_ISREG(st.st_mode) && modifiedNs < olderThanNs && unlinkat(fd, name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

namespace AtomicFile {

QString partPathFor(const QString& finalPath)
{
    // Zero padding keeps the tail at 16 digits for small numbers too: 255 becomes fourteen zeros
    // and "ff". isPartFileName depends on that fixed length and on lowercase digits.
    const QString random = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), kPartRandomDigits, 16, QLatin1Char('0'));
    return QFileInfo(finalPath).dir().filePath(QLatin1String(kPartMarker) + random);
}

bool isPartFileName(QByteArrayView name)
{
    const QByteArrayView marker(kPartMarker);
    // The length check also makes the slices below valid, since sliced() must stay within the
    // view.
    if (!name.startsWith(marker) || name.size() < marker.size() + kPartRandomDigits)
        return false;
    auto isLowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    auto isAsciiAlnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const QByteArrayView random = name.sliced(marker.size(), kPartRandomDigits);
    if (!std::all_of(random.begin(), random.end(), isLowerHex))
        return false;
    const QByteArrayView rest = name.sliced(marker.size() + kPartRandomDigits);
    if (rest.isEmpty())
        return true;
    // What follows the digits must be a dot and 1 to 16 letters or digits: ".mp4" passes, while a
    // lone "." or "mp4" without its dot does not.
    const QByteArrayView extension = rest.sliced(1);
    return rest.front() == '.' && !extension.isEmpty() && extension.size() <= kPartMaxExtension
        && std::all_of(extension.begin(), extension.end(), isAsciiAlnum);
}

bool isPartName(const QString& fileNameOrPath)
{
    const QByteArray bytes = FilePath::toBytes(fileNameOrPath);
    // Without a slash lastIndexOf gives -1, so the slice starts at 0 and takes the whole name. A
    // path ending in a slash leaves an empty name, which is no part file.
    return isPartFileName(QByteArrayView(bytes).sliced(bytes.lastIndexOf('/') + 1));
}

bool commit(const QString& partPath, const QString& finalPath, Existing existing, QString* error, bool* alreadyExists)
{
    if (alreadyExists)
        *alreadyExists = false;
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on a file whose content was never written.
    if (!syncPath(encoded(partPath), O_RDONLY, error, finalPath)) {
        ::unlink(encoded(partPath).constData());
        return false;
    }
    return moveIntoPlace(partPath, finalPath, existing, error, alreadyExists);
}

bool writeFile(const QString& finalPath, const QByteArray& data, QString* error)
{
    PartFile part(finalPath);
    // The first failing step stops the chain, and the destructor of part then removes what was
    // written.
    return part.open(error) && part.write(data, error) && part.commit(Existing::Replace, error);
}

bool copyFile(const QString& source, const QString& finalPath, QString* error)
{
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(FilePath::displayText(source), errnoText(errno)));
        return false;
    }
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    PartFile part(finalPath);
    if (!part.open(error))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), std::size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setError(error, QStringLiteral("cannot read %1: %2").arg(FilePath::displayText(source), errnoText(errno)));
            return false;
        }
        if (got == 0)
            break;
        // fromRawData wraps the chunk without copying it. That holds because write() has finished
        // with the bytes before the next read overwrites them.
        if (!part.write(QByteArray::fromRawData(chunk.constData(), got), error))
            return false;
    }
    // An existing target is only noticed here, after the whole copy; the part file is then removed
    // as part goes out of scope.
    return part.commit(Existing::Keep, error);
}

int removeLeftovers(const QString& folder, bool recursive, std::int64_t olderThanNs)
{
    return removeIn(encoded(folder), recursive, olderThanNs, 0);
}

std::int64_t nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

PartFile::PartFile(QString finalPath)
    : m_finalPath(std::move(finalPath))
{
}

PartFile::~PartFile()
{
    if (m_fd >= 0)
        closeOnce(m_fd);
    // m_partPath is set only once open() has created the file, so a failed open deletes nothing. A
    // Keep collision leaves m_done false, so a part file that is not committed again goes here.
    if (!m_partPath.isEmpty() && !m_done)
        ::unlink(encoded(m_partPath).constData());
}

bool PartFile::open(QString* error)
{
    // m_partPath stays set after a commit, so a PartFile can be opened successfully only once.
    if (!m_partPath.isEmpty()) {
        setError(error, QStringLiteral("%1 is already open").arg(m_finalPath));
        return false;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString candidate = partPathFor(m_finalPath);
        // O_EXCL makes creation fail if the name is taken, so another writer's part file is never
        // opened. The umask narrows the 0666 mode.
        m_fd = ::open(encoded(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_partPath = candidate;
            return true;
        }
        // Only a name collision is worth another random name; other errors would come back the
        // same.
        if (errno != EEXIST)
            break;
    }
    setError(error, QStringLiteral("cannot create a file in %1: %2").arg(QFileInfo(m_finalPath).absolutePath(), errnoText(errno)));
    return false;
}

bool PartFile::write(const QByteArray& data, QString* error)
{
    if (m_fd < 0) {
        setError(error, QStringLiteral("%1 is not open").arg(m_finalPath));
        return false;
    }
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // write() may take fewer bytes than asked: if 4 of 10 go, the loop continues with the
        // remaining 6. A result of 0 sets no errno, so it is reported as a full disk instead of
        // looping forever.
        if (n <= 0) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(m_finalPath, errnoText(n < 0 ? errno : ENOSPC)));
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

bool PartFile::commit(Existing existing, QString* error, bool* alreadyExists)
{
    if (alreadyExists)
        *alreadyExists = false;
    if (m_partPath.isEmpty() || m_done) {
        setError(error, QStringLiteral("%1 is not open").arg(m_finalPath));
        return false;
    }
    // A second commit after a Keep collision finds the descriptor already closed and goes straight
    // to the rename.
    if (m_fd >= 0) {
        const bool synced = ::fsync(m_fd) == 0 || errno == EINVAL;
        const int syncErrno = errno;
        const bool closed = closeOnce(m_fd) == 0;
        const int closeErrno = errno;
        // Cleared whatever close() returned, so that the destructor does not close a number that
        // may by then belong to another file.
        m_fd = -1;
        if (!synced || !closed) {
            setError(error, QStringLiteral("cannot write %1: %2").arg(m_finalPath, errnoText(synced ? closeErrno : syncErrno)));
            return false; // the destructor removes the part file
        }
    }
    bool exists = false;
    const bool moved = moveIntoPlace(m_partPath, m_finalPath, existing, error, &exists);
    if (alreadyExists)
        *alreadyExists = exists;
    // Only a collision leaves the part file in place, and with it the right to commit again.
    if (moved || !exists)
        m_done = true; // moved, or already removed by moveIntoPlace
    return moved;
}

} // namespace AtomicFile
