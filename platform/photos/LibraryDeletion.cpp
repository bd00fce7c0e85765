#include "LibraryDeletion.h"

#include "LibraryWalk.h"
#include "PhotoLibraryCore.h"
#include "TrashFolder.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool anythingAt(const QString& path)
{
    struct stat st {};
    return ::lstat(FilePath::toBytes(path).constData(), &st) == 0;
}

// The file at the item's path is the one the index listed.
bool isListedFile(const AssetRecord& record, const FileStampInfo& now)
{
    const bool identityKnown = record.device != 0 || record.inode != 0;
    if (identityKnown && (record.device != now.device || record.inode != now.inode))
        return false;
    return record.fileSize == now.size && record.mtimeNs == now.mtimeNs;
}

QString quotedName(const QString& path)
{
    return QStringLiteral("\u201C%1\u201D").arg(FilePath::displayText(QFileInfo(path).fileName()));
}

} // namespace

QString DeletionOutcome::message() const
{
    QStringList parts;
    if (changed == 1)
        parts << QStringLiteral("1 item was not deleted: its file changed after it was listed.");
    else if (changed > 1)
        parts << QStringLiteral("%1 items were not deleted: their files changed after they were listed.").arg(changed);
    if (!failure.isEmpty())
        parts << failure;
    return parts.join(QLatin1Char(' '));
}

DeletionOutcome moveRecordsToTrash(PhotoLibraryCore& core, const std::vector<AssetRecord>& records)
{
    DeletionOutcome outcome;
    const QString trashDir = core.config().trashDir;
    for (const AssetRecord& record : records) {
        const std::optional<FileStampInfo> now = statFile(record.path);
        if (!now && !anythingAt(record.path)) {
            // Already gone from the folder (removed outside the application): only the row is left.
            core.store().remove(record.id);
            ++outcome.moved;
            continue;
        }
        if (!now || !isListedFile(record, *now)) {
            Console::log(QStringLiteral("Photo library: not deleting %1: the file changed after it was listed").arg(FilePath::displayText(record.path)));
            ++outcome.changed;
            continue;
        }
        // The other paths to this file first: moved after it, they would point at nothing.
        QStringList paths;
        for (const QString& alias : core.store().aliasesOf(record.id)) {
            const std::optional<FileStampInfo> target = statFile(alias);
            if (target && target->sameFile(*now))
                paths << alias;
        }
        paths << record.path;
        QString trashed;
        for (const QString& path : std::as_const(paths)) {
            TrashFolder::Failure failure;
            const std::optional<QString> moved = TrashFolder::moveToTrash(path, trashDir, &failure);
            if (!moved) {
                Console::log(QStringLiteral("Photo library: %1").arg(failure.detail));
                outcome.failure = QStringLiteral("%1 was not moved to the Trash: %2.").arg(quotedName(path), TrashFolder::reasonFor(failure.errnum));
                return outcome;
            }
            trashed = *moved;
        }
        if (!core.markTrashed(record, trashed)) {
            outcome.failure = QStringLiteral("The library index did not record the deletion of %1.").arg(quotedName(record.path));
            return outcome;
        }
        ++outcome.moved;
    }
    return outcome;
}
