/*
 * Wraps POSIX file calls behind QString paths, turning a path into its raw bytes before the system
 * sees it. The functions keep no state between calls, so an answer can be out of date by the time
 * the caller acts on it. Failure shows in the return value, with the system's text in `error`
 * where the caller passes one.
 */
#include "NSFileManager.h"

#include "AppPaths.h"

#include "FilePath.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace NSFileManager {

NSURL documentsDirectoryURL()
{
    return NSURL::fileURLWithPath(AppPaths::documents());
}

QString documentsDirectoryPath()
{
    return AppPaths::documents();
}

bool fileExistsAtPath(const QString& path)
{
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as absent.
    return ::stat(FilePath::toBytes(path).constData(), &st) == 0;
}

bool fileExistsAtPath(const QString& path, bool* isDirectory)
{
    struct stat st {};
    const bool exists = ::stat(FilePath::toBytes(path).constData(), &st) == 0;
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

bool createDirectoryAtPath(const QString& path, bool intermediates, QString* error)
{
    const QByteArray bytes = FilePath::toBytes(path);
    const auto isFolder = [](const QByteArray& at) {
        struct stat st {};
        return ::stat(at.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    // Each folder from the top down when asked to; a folder made meanwhile by someone else is fine.
    for (qsizetype end = intermediates ? bytes.indexOf('/', 1) : -1; end > 0; end = bytes.indexOf('/', end + 1)) {
        // For "/a/b/c" this makes "/a", then "/a/b"; the search starts at index 1 to pass over the
        // root slash, and the last folder is left to the mkdir after the loop.
        const QByteArray above = bytes.left(end);
        if (::mkdir(above.constData(), 0777) != 0 && errno != EEXIST)
            break;   // the last mkdir below reports why
    }
    if (::mkdir(bytes.constData(), 0777) == 0)
        return true;
    // Kept before isFolder() runs, as its stat can overwrite errno.
    const int failure = errno;
    if (isFolder(bytes))
        return true;
    if (error)
        *error = failure == EEXIST ? QStringLiteral("a file of that name is in the way") : QString::fromLocal8Bit(std::strerror(failure));
    return false;
}

QStringList contentsOfDirectoryAtPath(const QString& path)
{
    struct Closer {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    QStringList names;
    const std::unique_ptr<DIR, Closer> dir(::opendir(FilePath::toBytes(path).constData()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names << FilePath::fromBytes(name);
    }
    return names;
}

bool removeItemAtPath(const QString& path, QString* error)
{
    // unlink does not remove folders, and for a symbolic link it removes the link, not its target.
    if (::unlink(FilePath::toBytes(path).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<std::uint64_t> fileSizeAtPath(const QString& path)
{
    struct stat st {};
    // A folder gives no size, while an empty regular file gives 0.
    if (::stat(FilePath::toBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace NSFileManager
