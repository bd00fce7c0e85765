// LibraryScanner: brings the index in line with the library folder (internal to platform/photos).
//
// Walks the folder (LibraryWalk: sub-folders included; hidden files and folders, and the folders
// given in `skip`, are left out; special files and broken links skipped with a console line).
// One item per file: the paths that reach one file (device and inode) — a file and links or
// hard links to it — make one item, indexed under the file's own path (a link only when no
// plain path reaches it); the other paths are recorded as the item's aliases. For every item:
//   - indexed with the same size and modification time: kept, not read again;
//   - indexed but changed: read again, its row updated (same local identifier);
//   - new: read; a readable file gets a row with a new local identifier; an unreadable one is
//     logged once and remembered (with its size and time) so it is not read again until it
//     changes;
//   - a file this application moved to the Trash and that is back where it was (restored, same
//     size and time): its row comes back with its old identifier.
// Rows of files that are gone are dropped; rows of trashed files stay while the file is still
// in the Trash. It is one transaction committed in batches as files are read: `committed` is
// called after each batch (new items are then visible to readers of the store).
// `stop`, when given and set, ends the rescan before its next file: what is done so far is kept
// and nothing is dropped (the files not reached yet are not gone).
//
// Thread: any; the store serialises it against other users.
#pragma once

#include "AssetStore.h"
#include "LibraryWalk.h"
#include "MediaProbe.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

struct ScanStats {
    int files = 0;        // media files found by name (every path, aliases included)
    int aliases = 0;      // paths that reach a file another path already made an item
    int unchanged = 0;    // not read again
    int added = 0;
    int updated = 0;
    int restored = 0;
    int removed = 0;      // rows dropped for files that are gone
    int unreadable = 0;   // files that cannot be read (new or still so)
    int probed = 0;       // files whose contents were read
};

using MediaProber = std::function<std::optional<MediaFacts>(const QString& path, MediaKind kind, QString* error)>;

ScanStats rescanLibrary(AssetStore& store, const QString& root, const QStringList& skip,
                        const MediaProber& probe = probeMediaFile, const std::atomic<bool>* stop = nullptr,
                        const std::function<void()>& committed = {});

// A record for a probed file that is not in the index yet (new uuid, creation date from the
// facts or else the file's time).
AssetRecord newRecordFor(const QString& path, const MediaFacts& facts, const FileStampInfo& stamp);
