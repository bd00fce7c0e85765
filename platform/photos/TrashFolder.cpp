#include "TrashFolder.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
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
const QByteArray kInfoSuffix = ".trashinfo";
// Longest extension a shortened Trash name keeps whole.
constexpr int kMaxKeptExtension = 32;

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

// Where a UTF-8 name may be cut: never inside a character.
int utf8Boundary(const QByteArray& text, int at)
{
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// The n-th name tried for `name` in a Trash whose names may be `limit` bytes long: the name
// (numbered from the second on), its stem cut short when it would not fit. The whole original
// path stays in the .trashinfo.
QByteArray trashNameFor(const QByteArray& name, int n, int limit)
{
    const QByteArray numbered = numberedName(name, n);
    if (numbered.size() <= limit)
        return numbered;
    const int dot = name.lastIndexOf('.');
    const bool keepExtension = dot > 0 && name.size() - dot <= kMaxKeptExtension;
    const QByteArray extension = keepExtension ? name.mid(dot) : QByteArray();
    const QByteArray number = n == 1 ? QByteArray() : '.' + QByteArray::number(n);
    const int room = std::max(1, limit - int(extension.size()) - int(number.size()));
    const QByteArray stem = keepExtension ? name.left(dot) : name;
    return stem.left(std::max(1, utf8Boundary(stem, room))) + number + extension;
}

// The longest name the Trash takes for a file: its files/ and, with ".trashinfo" added, its
// info/ folder must both take it.
int nameLimitOf(const QByteArray& filesDir, const QByteArray& infoDir)
{
    const long files = ::pathconf(filesDir.constData(), _PC_NAME_MAX);
    const long info = ::pathconf(infoDir.constData(), _PC_NAME_MAX);
    const long limit = std::min(files > 0 ? files : NAME_MAX, (info > 0 ? info : NAME_MAX) - long(kInfoSuffix.size()));
    return int(std::max(16L, limit));
}

bool exists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The .trashinfo of a move, written once under a part name in info/ and held locked while the
// move runs: each name tried is a hard link to it (created only when the name is free), and the
// part name goes when the move is over. A move cut short leaves the part name behind, unlocked,
// and through its inode removeInterruptedMoves() finds the info file it may have left without a
// file. Nothing else in the Trash is ever taken for a left-over.
class InfoJournal {
public:
    bool write(const QByteArray& infoDir, const QByteArray& originalPath, TrashFolder::Failure* failure)
    {
        m_path = infoDir + '/' + TrashFolder::temporaryName();
        m_fd = Fd(::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!m_fd) {
            const int errnum = errno;
            m_path.clear();
            return fail(failure, errnum, QStringLiteral("cannot create a file in %1").arg(shown(infoDir)));
        }
        ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
        // The path's bytes, percent-encoded byte by byte (not as text).
        m_info = "[Trash Info]\nPath=" + originalPath.toPercentEncoding("/") + "\nDeletionDate="
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
        if (!writeAll(m_fd.get(), m_info.constData(), m_info.size()) || ::fsync(m_fd.get()) != 0)
            return fail(failure, errno, QStringLiteral("cannot write %1").arg(shown(m_path)));
        return true;
    }
    ~InfoJournal()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    InfoJournal() = default;
    InfoJournal(const InfoJournal&) = delete;
    InfoJournal& operator=(const InfoJournal&) = delete;

    enum class Claim { Claimed, NameTaken, Failed };
    // Claims `infoPath` for this move; never replaces an existing entry.
    Claim claim(const QByteArray& infoPath, TrashFolder::Failure* failure) const
    {
        if (::link(m_path.constData(), infoPath.constData()) == 0)
            return Claim::Claimed;
        if (errno == EEXIST)
            return Claim::NameTaken;
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
            fail(failure, errno, QStringLiteral("cannot create %1").arg(shown(infoPath)));
            return Claim::Failed;
        }
        // A file system without hard links: a copy, created exclusively.
        Fd fd(::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                return Claim::NameTaken;
            fail(failure, errno, QStringLiteral("cannot create %1").arg(shown(infoPath)));
            return Claim::Failed;
        }
        if (!writeAll(fd.get(), m_info.constData(), m_info.size()) || ::fsync(fd.get()) != 0 || !fd.close()) {
            const int errnum = errno;
            ::unlink(infoPath.constData());
            fail(failure, errnum, QStringLiteral("cannot write %1").arg(shown(infoPath)));
            return Claim::Failed;
        }
        return Claim::Claimed;
    }

private:
    QByteArray m_path;
    QByteArray m_info;
    Fd m_fd;
};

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

QByteArray temporaryName()
{
    return AtomicFile::kPartMarker
        + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(AtomicFile::kPartRandomDigits, '0');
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
    // From here on a failure in the Trash itself (read-only, full) fails every move alike.
    auto trashFailed = [failure] {
        if (failure)
            failure->trashUnusable = failure->errnum == EROFS || failure->errnum == ENOSPC || failure->errnum == EDQUOT;
        return std::nullopt;
    };
    if (!makeFolder(filesDir, failure) || !makeFolder(infoDir, failure))
        return trashFailed();
    const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
    const int nameLimit = nameLimitOf(filesDir, infoDir);

    struct stat filesSt {};
    if (::stat(filesDir.constData(), &filesSt) != 0) {
        fail(failure, errno, QStringLiteral("cannot read the folder %1").arg(shown(filesDir)));
        return std::nullopt;
    }
    bool sameFileSystem = filesSt.st_dev == st.st_dev;
    InfoJournal journal;
    if (!journal.write(infoDir, original, failure))
        return trashFailed();
    QByteArray temporary;   // the copy on its way, across file systems
    Fd copyHeld;            // its open, locked descriptor (closed when the move is over)

    for (int n = 1; n <= kMaxNames; ++n) {
        const QByteArray candidate = trashNameFor(name, n, nameLimit);
        const QByteArray target = filesDir + '/' + candidate;
        const QByteArray infoPath = infoDir + '/' + candidate + kInfoSuffix;
        if (exists(target) || exists(infoPath))
            continue;
        if (!sameFileSystem && temporary.isEmpty()) {
            temporary = filesDir + '/' + temporaryName();
            if (!copyEntry(source, st, temporary, copyHeld, failure)) {
                removeQuietly(temporary);
                return trashFailed();
            }
        }
        const InfoJournal::Claim claim = journal.claim(infoPath, failure);
        if (claim == InfoJournal::Claim::NameTaken)
            continue;   // taken in between: the next name
        if (claim == InfoJournal::Claim::Failed) {
            removeQuietly(temporary);
            return trashFailed();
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
            // A read-only file system refuses the rename whoever asks; a folder of the library
            // that may not be changed only refuses its own files.
            if (failure && errnum == EROFS)
                failure->trashUnusable = true;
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

namespace {

// The part-form names in `folder` that no running move holds (it keeps them locked).
std::vector<QByteArray> unheldPartNames(const QByteArray& folder)
{
    std::vector<QByteArray> names;
    DirHandle dir(opendir(folder.constData()));
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (!AtomicFile::isPartFileName(name))
            continue;
        Fd probe(::open((folder + '/' + name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (probe && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        names.push_back(name);
    }
    return names;
}

// The .trashinfo names in info/ that are the same file as the journal `journalName`.
std::vector<QByteArray> claimsOf(const QByteArray& infoDir, const QByteArray& journalName)
{
    std::vector<QByteArray> claims;
    struct stat journal {};
    if (::lstat((infoDir + '/' + journalName).constData(), &journal) != 0 || journal.st_nlink < 2)
        return claims;
    DirHandle dir(opendir(infoDir.constData()));
    if (!dir)
        return claims;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        if (name.endsWith(kInfoSuffix) && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && st.st_ino == journal.st_ino && st.st_dev == journal.st_dev)
            claims.push_back(name);
    }
    return claims;
}

} // namespace

int removeInterruptedMoves(const QString& trashDir)
{
    const QByteArray trash = FilePath::toBytes(trashDir);
    const QByteArray filesDir = trash + "/files";
    const QByteArray infoDir = trash + "/info";
    int removed = 0;
    for (const QByteArray& name : unheldPartNames(filesDir)) {
        if (::unlink((filesDir + '/' + name).constData()) == 0)
            ++removed;
    }
    for (const QByteArray& journal : unheldPartNames(infoDir)) {
        // A name this move claimed whose file never arrived is a lone info file: it goes.
        for (const QByteArray& claim : claimsOf(infoDir, journal)) {
            const QByteArray finalName = claim.left(claim.size() - kInfoSuffix.size());
            if (!exists(filesDir + '/' + finalName) && ::unlink((infoDir + '/' + claim).constData()) == 0) {
                ++removed;
                Console::log(QStringLiteral("Trash: removed the information of an interrupted move of %1").arg(shown(finalName)));
            }
        }
        ::unlink((infoDir + '/' + journal).constData());
    }
    if (removed > 0)
        Console::log(QStringLiteral("Trash: removed %1 left-over(s) of interrupted moves").arg(removed));
    return removed;
}

} // namespace TrashFolder
