// LibraryDeletion: moving confirmed deletions to the Trash (internal to platform/photos).
//
// Every item is tried on its own, in order:
//   - nothing is at its path any more (moved, renamed or removed since it was listed): it is
//     not deleted, and named so; its row goes (a rescan finds a renamed file again);
//   - its file is no longer the one that was listed (another device or inode, size,
//     modification or change time than the index holds; replaced or edited since the scan,
//     even in place with the times put back): it is left in place, not deleted;
//   - else the other paths in the library that reach the same file (aliases: links, hard links)
//     go to the Trash first, then the item's own path (a link itself, never what it points
//     to), and the row is marked trashed. No link in the library is left pointing at nothing.
// A failure for one item (permission denied, an immutable file, ...) leaves that item and goes
// on with the next. Only a failure of the Trash itself (its disk full or read-only,
// TrashFolder::Failure::trashUnusable) stops the deletion: the items after it are not tried.
//
// Thread: a library thread (never the main thread).
#pragma once

#include "AssetRecord.h"

#include <QString>
#include <vector>

class PhotoLibraryCore;

struct DeletionOutcome {
    struct NotDeleted {
        QString name;     // the file's name, as shown
        QString reason;   // why, for a person: "permission denied"
    };
    int moved = 0;                      // items now in the Trash
    std::vector<NotDeleted> notDeleted; // items tried and left, in order
    int notTried = 0;                   // items after a stop
    QString stopReason;                 // why the deletion stopped; empty when it did not

    // How many names message() lists before "and N more".
    static constexpr int kNamesShown = 3;
    // Empty when every item went; else one text for the person and the console: how many went
    // to the Trash, which did not and why, and how many were not tried after a stop.
    QString message() const;
};

DeletionOutcome moveRecordsToTrash(PhotoLibraryCore& core, const std::vector<AssetRecord>& records);
