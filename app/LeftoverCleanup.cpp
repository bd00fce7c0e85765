#include "LeftoverCleanup.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"

namespace {

void clear(const QString& folder, std::int64_t startedNs)
{
    const int removed = AtomicFile::removeLeftovers(folder, true, startedNs);
    if (removed > 0)
        Console::log(QStringLiteral("Removed %1 unfinished file(s) of an earlier run in %2").arg(removed).arg(folder));
}

} // namespace

std::int64_t removeAppFolderLeftovers()
{
    const std::int64_t started = AtomicFile::nowNs();
    for (const QString& folder : {AppPaths::documents(), AppPaths::caches(), AppPaths::preferences()})
        clear(folder, started);
    return started;
}

void removeLibraryLeftovers(std::int64_t startedNs)
{
    clear(AppPaths::library(), startedNs);
}
