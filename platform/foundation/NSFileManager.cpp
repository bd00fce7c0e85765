#include "NSFileManager.h"

#include "AppPaths.h"

#include <QFile>
#include <QFileInfo>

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
    return QFileInfo::exists(path);
}

bool removeItemAtPath(const QString& path, QString* error)
{
    QFile file(path);
    if (file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

std::optional<std::uint64_t> fileSizeAtPath(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return static_cast<std::uint64_t>(info.size());
}

} // namespace NSFileManager
