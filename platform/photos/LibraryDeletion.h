// LibraryDeletion: moving confirmed deletions to the Trash (internal to platform/photos).
//
// For each item, in order:
//   - its file is gone from the library already: only its row goes;
//   - its file is no longer the one that was listed (another device or inode, size or
//     modification time than the index holds; replaced or edited since the scan): it is left
//     in place and counted;
//   - else the other paths in the library that reach the same file (aliases: links, hard links)
//     go to the Trash first, then the item's own path (a link itself, never what it points
//     to), and the row is marked trashed. No link in the library is left pointing at nothing.
// The first error that another Trash name cannot fix (read-only folder, no space left,
// permission denied, ...) ends the deletion: the items not yet moved stay where they are.
//
// Thread: a library thread (never the main thread).
#pragma once

#include "AssetRecord.h"

#include <QString>
#include <vector>

class PhotoLibraryCore;

struct DeletionOutcome {
    int moved = 0;       // items now in the Trash (or already gone)
    int changed = 0;     // items left in place because their file changed
    QString failure;     // why the deletion stopped, for a person; empty when it did not
    // Empty when everything went; else a sentence or two for the person and the console.
    QString message() const;
};

DeletionOutcome moveRecordsToTrash(PhotoLibraryCore& core, const std::vector<AssetRecord>& records);
