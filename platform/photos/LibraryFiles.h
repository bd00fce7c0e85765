// File operations of the photo library (internal to platform/photos): new files with names no
// other file has, and moving files to the freedesktop Trash. Thread: any.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace LibraryFiles {

// Writes `data` to a new file in `folder` named `baseName` + `extension` (".jpg"), or
// `baseName`_2, _3, ... when that name is taken; never replaces a file. The data is written
// under a part name and renamed into place once complete and flushed (AtomicFile), so a kill or
// a full disk never leaves a partial file under a real name. Returns the path, or nullopt with
// a reason (no part file left).
std::optional<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                    const QByteArray& data, QString* error);
// Copies `source` into `folder` the same way (the name from the source's file name).
std::optional<QString> copyAsNewFile(const QString& source, const QString& folder, QString* error);

// Moves `path` into the freedesktop trash at `trashDir`: the file goes to files/<name> and
// info/<name>.trashinfo records its original place (Path=, percent-encoded) and the time
// (DeletionDate=, local time). <name> is the file's name, made unique ("photo.2.jpg") when
// the trash holds one of that name. Returns the file's new path, or nullopt with a reason
// (nothing moved, no info file left behind).
std::optional<QString> moveToTrash(const QString& path, const QString& trashDir, QString* error);

} // namespace LibraryFiles
