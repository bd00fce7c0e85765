#include "LeftoverCleanup.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"

#include <QDir>

namespace {

void clear(const QString& folder, bool recursive, std::int64_t startedNs)
{
    const int removed = AtomicFile::removeLeftovers(folder, recursive, startedNs);
    if (removed > 0)
        Console::log(QStringLiteral("Removed %1 unfinished file(s) of an earlier run in %2").arg(removed).arg(folder));
}

} // namespace

std::int64_t removeAppFolderLeftovers()
{
    const std::int64_t started = AtomicFile::nowNs();
    for (const QString& folder : {AppPaths::documents(), AppPaths::caches(), AppPaths::preferences()})
        clear(folder, true, started);
    return started;
}

void removeLibraryLeftovers(std::int64_t startedNs)
{
    // The rest of the library is the person's: only the folder new items are saved into, and the
    // top folder where --demo writes its files.
    const QDir library(AppPaths::library());
    clear(library.filePath(QStringLiteral("Tessarin")), false, startedNs);
    if (AppPaths::launchOptions().demo)
        clear(library.path(), false, startedNs);
}
