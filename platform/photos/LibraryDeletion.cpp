/*
 * Moves a list of indexed photos to the Trash one at a time and builds the text that tells the
 * person how it went. Each record's path is stat'ed anew and compared with the stamp the index
 * holds. Only a match goes on to moveItem, which hands back the Trash path that markTrashed then
 * records. An item that was tried and left passes through one lambda, which logs it and adds it to
 * the DeletionOutcome, and message() later turns that outcome into sentences.
 */
#include "LibraryDeletion.h"

#include "LibraryWalk.h"
#include "PhotoLibraryCore.h"
#include "TrashFolder.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// lstat does not follow a link, so a link whose target is gone still counts as something at the
// path, and the caller then keeps its row.
bool anythingAt(const QString& path)
{
    struct stat st {};
    return ::lstat(FilePath::toBytes(path).constData(), &st) == 0;
}

// The file at the item's path is the one the index listed.
bool isListedFile(const AssetRecord& record, const FileStampInfo& now)
{
    // Device and inode both 0 mean that the row holds no identity, so size and times decide alone.
    // A change time of 0 is likewise taken as not recorded and skipped.
    const bool identityKnown = record.device != 0 || record.inode != 0;
    if (identityKnown && (record.device != now.device || record.inode != now.inode))
        return false;
    if (record.ctimeNs != 0 && record.ctimeNs != now.ctimeNs)
        return false;
    return record.fileSize == now.size && record.mtimeNs == now.mtimeNs;
}

// A file name short enough for a sentence: a long one keeps its start and its end (where the
// number and the extension are) around an ellipsis.
QString shownName(const QString& path)
{
    constexpr int kLongest = 48;
    const QString name = FilePath::displayText(QFileInfo(path).fileName());
    if (name.size() <= kLongest)
        return name;
    // The ellipsis takes one of the 48 places, which leaves 23 for the start and 24 for the end. A
    // name of 60 gives head 23 and tail 36, and 23 + 1 + 24 = 48.
    int head = kLongest / 2 - 1;
    int tail = name.size() - (kLongest - head - 1);
    // QString counts UTF-16 units, so either cut can fall inside a surrogate pair. The half that
    // would be left is dropped too, which makes the text a unit shorter but shows no broken
    // character.
    if (name.at(head).isLowSurrogate())
        --head;
    if (name.at(tail).isLowSurrogate())
        ++tail;
    return name.left(head) + QChar(0x2026) + name.mid(tail);
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

QString items(int n)
{
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}

// "1 item was", "2 items were".
QString itemsWere(int n)
{
    return items(n) + (n == 1 ? QStringLiteral(" was") : QStringLiteral(" were"));
}

// Moves the item's file and its aliases; false with `failure` when one of them stays.
bool moveItem(PhotoLibraryCore& core, const AssetRecord& record, const FileStampInfo& now, QString* trashed, QString* failedPath,
              TrashFolder::Failure* failure)
{
    // The other paths to this file first: moved after it, they would point at nothing.
    QStringList paths;
    for (const QString& alias : core.store().aliasesOf(record.id)) {
        // An alias may have been replaced since it was indexed; one that no longer reaches this
        // same file is not moved.
        const std::optional<FileStampInfo> target = statFile(alias);
        if (target && target->sameFile(now))
            paths << alias;
    }
    // The item's own path goes last, so the value left in `trashed` is its own place in the Trash
    // and not that of an alias.
    paths << record.path;
    for (const QString& path : std::as_const(paths)) {
        const std::optional<QString> moved = TrashFolder::moveToTrash(path, core.config().trashDir, failure);
        if (!moved) {
            *failedPath = path;
            return false;
        }
        *trashed = *moved;
    }
    return true;
}

} // namespace

QString DeletionOutcome::message() const
{
    if (notDeleted.empty() && notTried == 0 && stopReason.isEmpty())
        return {};
    QStringList parts;
    parts << (moved == 0 ? QStringLiteral("No item was moved to the Trash.") : QStringLiteral("%1 moved to the Trash.").arg(itemsWere(moved)));
    if (!notDeleted.empty()) {
        const int count = int(notDeleted.size());
        QStringList named;
        for (int i = 0; i < std::min(count, kNamesShown); ++i)
            named << QStringLiteral("%1 (%2)").arg(quoted(notDeleted[std::size_t(i)].name), notDeleted[std::size_t(i)].reason);
        QString list = named.join(QStringLiteral(", "));
        // With five items left, three are named and the list ends in "and 2 more".
        if (count > kNamesShown)
            list += QStringLiteral(" and %1 more").arg(count - kNamesShown);
        parts << QStringLiteral("%1 not deleted: %2.").arg(itemsWere(count), list);
    }
    if (!stopReason.isEmpty())
        parts << QStringLiteral("The Trash cannot take more files, so the deletion stopped: %1 not tried and %2.")
                     .arg(itemsWere(notTried), notTried == 1 ? QStringLiteral("stays where it was") : QStringLiteral("stay where they were"));
    return parts.join(QLatin1Char(' '));
}

DeletionOutcome moveRecordsToTrash(PhotoLibraryCore& core, const std::vector<AssetRecord>& records)
{
    DeletionOutcome outcome;
    // The console gets the full path and the detail; the person gets the shortened name and the
    // reason.
    auto leave = [&outcome](const QString& path, const QString& reason, const QString& detail) {
        Console::log(QStringLiteral("Photo library: not deleting %1: %2").arg(FilePath::displayText(path), detail));
        outcome.notDeleted.push_back({shownName(path), reason});
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AssetRecord& record = records[i];
        const std::optional<FileStampInfo> now = statFile(record.path);
        if (!now && !anythingAt(record.path)) {
            // Not in the Trash: it may be in the library under another name. The row goes; the
            // next scan lists the file again wherever it now is.
            core.store().remove(record.id);
            leave(record.path, QStringLiteral("it was moved, renamed or deleted after it was listed"), QStringLiteral("nothing is there any more"));
            continue;
        }
        // No stamp here means that something is at the path but could not be stat'ed, so the item
        // is left and its row stays. This test must come before `now` is dereferenced.
        if (!now || !isListedFile(record, *now)) {
            leave(record.path, QStringLiteral("its file changed after it was listed"), QStringLiteral("the file changed after it was listed"));
            continue;
        }
        QString trashed, failedPath;
        TrashFolder::Failure failure;
        if (!moveItem(core, record, *now, &trashed, &failedPath, &failure)) {
            const QString reason = TrashFolder::reasonFor(failure.errnum);
            leave(failedPath, reason, failure.detail);
            if (failure.trashUnusable) {
                // The item that failed is already in notDeleted, so only those after it count:
                // with 10 records and a stop at index 3, 10 - 3 - 1 = 6 were not tried.
                outcome.notTried = int(records.size() - i - 1);
                outcome.stopReason = reason;
                Console::log(QStringLiteral("Photo library: the Trash cannot take files (%1); %2 not tried").arg(reason, items(outcome.notTried)));
                break;
            }
            continue;
        }
        // The index is updated only after the move, since it needs the Trash path. When that fails
        // the file has already gone, so the item is not counted in `moved` and its reason says
        // where it is.
        if (!core.markTrashed(record, trashed)) {
            leave(record.path, QStringLiteral("it is in the Trash, but the library index did not record it"), QStringLiteral("the index was not updated"));
            continue;
        }
        ++outcome.moved;
    }
    return outcome;
}
