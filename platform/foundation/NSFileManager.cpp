#include "NSFileManager.h"

#include "AppPaths.h"

#include "FilePath.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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
    return ::stat(FilePath::toBytes(path).constData(), &st) == 0;
}

bool removeItemAtPath(const QString& path, QString* error)
{
    if (::unlink(FilePath::toBytes(path).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

std::optional<std::uint64_t> fileSizeAtPath(const QString& path)
{
    struct stat st {};
    if (::stat(FilePath::toBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace NSFileManager
