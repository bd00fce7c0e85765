// TrashFolder: moving library files into a freedesktop Trash folder (internal to
// platform/photos).
//
// moveToTrash(path, trashDir) moves the file (or the link itself, never what it points to) at
// `path` to trashDir/files/<name> and writes trashDir/info/<name>.trashinfo with its original
// place (Path=, the path's bytes percent-encoded) and DeletionDate= (local time). <name> is the
// file's name, made unique ("photo.2.jpg") when the Trash holds one of that name, and cut short
// (its extension kept) when the name with ".trashinfo" added would pass the longest name the
// Trash's file system takes: the whole original path is in the .trashinfo.
//   - The .trashinfo is written once under a part name in info/ (.tessarin-part-<random>, held
//     locked), then each name tried is claimed by a hard link to it, created only when free.
//   - Same file system: the file is then renamed into files/ (never over an existing entry).
//   - Across file systems: the file is first copied to files/.tessarin-part-<random> (mode and
//     times kept, so the copy is the same file to the library's eyes) and flushed; after the
//     claim the copy is renamed to its name, and only then is the original removed.
//   - The part name in info/ goes when the move ends. A move killed half-way leaves the
//     original in place and at most the part files and a claimed .trashinfo without its file;
//     removeInterruptedMoves() finds all of them through the part names at the next start.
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
    // The Trash itself cannot take files now (its disk is full or read-only): moving other
    // files there would fail the same way.
    bool trashUnusable = false;
};

// Why an operation failed, for a person: "the folder is read-only", "there is no space left on
// the disk", "permission denied", or the system's text.
QString reasonFor(int errnum);

// The file's new path in the Trash, or nullopt with the failure.
std::optional<QString> moveToTrash(const QString& path, const QString& trashDir, Failure* failure);

// Removes what interrupted moves left in trashDir: part files of the exact form we make
// (AtomicFile::isPartFileName) in files/ and info/, and the .trashinfo files such a move claimed
// whose file never arrived. Nothing else in the Trash is touched, and what a running move
// still holds (it keeps an exclusive lock on it) is left alone. Returns how many copies and
// lone .trashinfo files it removed.
int removeInterruptedMoves(const QString& trashDir);

// A fresh part name (".tessarin-part-<16 hex digits>") for a file on its way into the Trash.
QByteArray temporaryName();

} // namespace TrashFolder
