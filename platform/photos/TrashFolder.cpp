#include "TrashFolder.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNames = 10000;
const QByteArray kPartMarker = ".tessarin-part-";

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now; false (errno set) when the close reports an error.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

QString shown(const QByteArray& path)
{
    return FilePath::displayText(FilePath::fromBytes(path));
}

bool fail(TrashFolder::Failure* failure, int errnum, const QString& what)
{
    if (failure) {
        failure->errnum = errnum;
        failure->detail = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errnum)));
    }
    return false;
}

bool makeFolder(const QByteArray& path, TrashFolder::Failure* failure)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const int slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolder(path.left(slash), failure))
        return false;
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    return fail(failure, errno, QStringLiteral("cannot create the folder %1").arg(shown(path)));
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool syncFolder(const QByteArray& folder)
{
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

QByteArray numberedName(const QByteArray& name, int n)
{
    if (n == 1)
        return name;
    const int dot = name.lastIndexOf('.');
    if (dot <= 0)
        return name + '.' + QByteArray::number(n);
    return name.left(dot) + '.' + QByteArray::number(n) + name.mid(dot);
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

enum class InfoResult { Written, NameTaken, Failed };

// Writes and flushes the .trashinfo, created exclusively.
InfoResult writeInfo(const QByteArray& infoPath, const QByteArray& originalPath, TrashFolder::Failure* failure)
{
    Fd fd(::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EEXIST)
            return InfoResult::NameTaken;
        fail(failure, errno, QStringLiteral("cannot create %1").arg(shown(infoPath)));
        return InfoResult::Failed;
    }
    // The path's bytes, percent-encoded byte by byte (not as text).
    const QByteArray info = "[Trash Info]\nPath=" + originalPath.toPercentEncoding("/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
    if (!writeAll(fd.get(), info.constData(), info.size()) || ::fsync(fd.get()) != 0 || !fd.close()) {
        const int errnum = errno;
        ::unlink(infoPath.constData());
        fail(failure, errnum, QStringLiteral("cannot write %1").arg(shown(infoPath)));
        return InfoResult::Failed;
    }
    return InfoResult::Written;
}

// Renames `from` to `target` unless something is there (EEXIST). File systems without
// RENAME_NOREPLACE get a hard link and an unlink, which refuse to replace just the same.
bool renameNoReplace(const QByteArray& from, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), 0) != 0)
        return false;
    return ::unlink(from.constData()) == 0;
}

// Copies the file or link at `source` to `target` (a new name), mode and times kept, flushed.
// A file copy stays open in `held` with an exclusive lock until the caller lets it go, so that
// removeInterruptedMoves() in another process leaves a copy that is still on its way alone.
bool copyEntry(const QByteArray& source, const struct stat& st, const QByteArray& target, Fd& held, TrashFolder::Failure* failure)
{
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> buffer(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(source.constData(), buffer.data(), buffer.size() - 1);
        if (n < 0)
            return fail(failure, errno, QStringLiteral("cannot read the link %1").arg(shown(source)));
        buffer[std::size_t(n)] = '\0';
        if (::symlink(buffer.data(), target.constData()) != 0)
            return fail(failure, errno, QStringLiteral("cannot create %1").arg(shown(target)));
        return true;
    }
    Fd in(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in)
        return fail(failure, errno, QStringLiteral("cannot read %1").arg(shown(source)));
    Fd& out = held;
    out.reset();
    out = Fd(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        return fail(failure, errno, QStringLiteral("cannot create %1").arg(shown(target)));
    ::flock(out.get(), LOCK_EX | LOCK_NB);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(failure, errno, QStringLiteral("cannot read %1").arg(shown(source)));
        }
        if (!writeAll(out.get(), buffer.data(), n))
            return fail(failure, errno, QStringLiteral("cannot write %1").arg(shown(target)));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0)
        return fail(failure, errno, QStringLiteral("cannot set the attributes of %1").arg(shown(target)));
    if (::fsync(out.get()) != 0)
        return fail(failure, errno, QStringLiteral("cannot write %1").arg(shown(target)));
    return true;
}

// Removes `path` when it is there (a left-over of a failed step).
void removeQuietly(const QByteArray& path)
{
    if (!path.isEmpty())
        ::unlink(path.constData());
}

} // namespace

namespace TrashFolder {

QString reasonFor(int errnum)
{
    switch (errnum) {
    case EROFS:
        return QStringLiteral("the folder is read-only");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("there is no space left on the disk");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOENT:
        return QStringLiteral("the file is no longer there");
    case 0:
        return QStringLiteral("an unknown error");
    default:
        return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

QByteArray temporaryNameFor(const QByteArray& finalName)
{
    return '.' + finalName + kPartMarker + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

std::optional<QString> moveToTrash(const QString& path, const QString& trashDir, Failure* failure)
{
    const QByteArray source = FilePath::toBytes(path);
    const QByteArray original = FilePath::toBytes(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0) {
        fail(failure, errno, QStringLiteral("cannot move %1 to the Trash").arg(FilePath::displayText(path)));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        if (failure)
            *failure = {EINVAL, QStringLiteral("%1 is not a file").arg(FilePath::displayText(path))};
        return std::nullopt;
    }
    const QByteArray trash = FilePath::toBytes(trashDir);
    const QByteArray filesDir = trash + "/files";
    const QByteArray infoDir = trash + "/info";
    if (!makeFolder(filesDir, failure) || !makeFolder(infoDir, failure))
        return std::nullopt;
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);

    struct stat filesSt {};
    if (::stat(filesDir.constData(), &filesSt) != 0) {
        fail(failure, errno, QStringLiteral("cannot read the folder %1").arg(shown(filesDir)));
        return std::nullopt;
    }
    bool sameFileSystem = filesSt.st_dev == st.st_dev;
    QByteArray temporary;   // the copy on its way, across file systems
    Fd copyHeld;            // its open, locked descriptor (closed when the move is over)

    for (int n = 1; n <= kMaxNames; ++n) {
        const QByteArray candidate = numberedName(name, n);
        const QByteArray target = filesDir + '/' + candidate;
        const QByteArray infoPath = infoDir + '/' + candidate + ".trashinfo";
        if (exists(target) || exists(infoPath))
            continue;
        if (!sameFileSystem && temporary.isEmpty()) {
            temporary = filesDir + '/' + temporaryNameFor(candidate);
            if (!copyEntry(source, st, temporary, copyHeld, failure)) {
                removeQuietly(temporary);
                return std::nullopt;
            }
        }
        const InfoResult info = writeInfo(infoPath, original, failure);
        if (info == InfoResult::NameTaken)
            continue;   // taken in between: the next name
        if (info == InfoResult::Failed) {
            removeQuietly(temporary);
            return std::nullopt;
        }
        const QByteArray& from = sameFileSystem ? source : temporary;
        if (!renameNoReplace(from, target)) {
            const int errnum = errno;
            ::unlink(infoPath.constData());
            if (errnum == EEXIST)
                continue;
            if (errnum == EXDEV && sameFileSystem) {
                // One file system under two mounts: copy instead, under this name again.
                sameFileSystem = false;
                --n;
                continue;
            }
            removeQuietly(temporary);
            fail(failure, errnum, QStringLiteral("cannot move %1 to %2").arg(FilePath::displayText(path), shown(target)));
            return std::nullopt;
        }
        syncFolder(filesDir);
        if (!sameFileSystem && ::unlink(source.constData()) != 0) {
            // The Trash holds a copy but the original stays: undo, so the file is in one place.
            const int errnum = errno;
            ::unlink(target.constData());
            ::unlink(infoPath.constData());
            fail(failure, errnum, QStringLiteral("cannot remove %1 after copying it to the Trash").arg(FilePath::displayText(path)));
            return std::nullopt;
        }
        return FilePath::fromBytes(target);
    }
    removeQuietly(temporary);
    if (failure)
        *failure = {EEXIST, QStringLiteral("no free name in the Trash for %1").arg(FilePath::displayText(path))};
    return std::nullopt;
}

int removeInterruptedMoves(const QString& trashDir)
{
    const QByteArray trash = FilePath::toBytes(trashDir);
    const QByteArray filesDir = trash + "/files";
    DirHandle dir(opendir(filesDir.constData()));
    if (!dir)
        return 0;
    std::vector<QByteArray> leftovers;
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith('.') || !name.contains(kPartMarker))
            continue;
        // A copy another running process still holds is on its way, not left over.
        Fd probe(::open((filesDir + '/' + name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (probe && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        leftovers.push_back(name);
    }
    int removed = 0;
    for (const QByteArray& name : leftovers) {
        const QByteArray finalName = name.mid(1, name.lastIndexOf(kPartMarker) - 1);
        if (::unlink((filesDir + '/' + name).constData()) != 0)
            continue;
        ++removed;
        Console::log(QStringLiteral("Trash: removed an interrupted move of %1").arg(shown(finalName)));
        // Its .trashinfo, when the move got that far and no file took the name.
        if (!finalName.isEmpty() && !exists(filesDir + '/' + finalName))
            ::unlink((trash + "/info/" + finalName + ".trashinfo").constData());
    }
    return removed;
}

} // namespace TrashFolder
