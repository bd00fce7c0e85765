// TrashFolder: moving library files into a freedesktop Trash folder (internal to
// platform/photos).
//
// moveToTrash(path, trashDir) moves the file (or the link itself, never what it points to) at
// `path` to trashDir/files/<name> and writes trashDir/info/<name>.trashinfo with its original
// place (Path=, the path's bytes percent-encoded) and DeletionDate= (local time). <name> is the
// file's name, made unique ("photo.2.jpg") when the Trash holds one of that name.
//   - Same file system: the .trashinfo is written and flushed, then the file is renamed into
//     files/ (never over an existing entry).
//   - Across file systems: the file is copied to files/.<name>.tessarin-part-<random> (mode and
//     times kept, so the copy is the same file to the library's eyes), flushed; the .trashinfo
//     is written and flushed; the copy is renamed to its name; only then is the original
//     removed. A move killed half-way leaves the original in place and at most the temporary
//     copy (and its .trashinfo), which removeInterruptedMoves() clears at the next start.
//   - Only a name already taken is tried again under the next name; any other error (read-only
//     folder, no space left, permission denied, ...) ends the move at once, with nothing left
//     behind in the Trash and the original untouched.
//
// Paths as FilePath holds them (any bytes). Thread: any.
#pragma once

#include <QString>
#include <optional>

namespace TrashFolder {

struct Failure {
    int errnum = 0;      // errno of the call that failed (0: not a system error)
    QString detail;      // for the console: what failed where
};

// Why an operation failed, for a person: "the folder is read-only", "there is no space left on
// the disk", "permission denied", or the system's text.
QString reasonFor(int errnum);

// The file's new path in the Trash, or nullopt with the failure.
std::optional<QString> moveToTrash(const QString& path, const QString& trashDir, Failure* failure);

// Removes what interrupted moves left in trashDir (temporary copies and their .trashinfo);
// a copy that a running move still holds (it keeps an exclusive lock on it) is left alone.
// Returns how many temporary copies it removed.
int removeInterruptedMoves(const QString& trashDir);

// The temporary name of a copy on its way to `finalName` (".<finalName>.tessarin-part-<random>").
QByteArray temporaryNameFor(const QByteArray& finalName);

} // namespace TrashFolder
