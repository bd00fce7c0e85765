// OutputFile: how tessarin-cli puts a result in place. Every output is written under a
// temporary name in its final folder (".NAME.XXXXXX.part.SUFFIX"), flushed to disk, then moved to its
// final name in one step, so an interrupted or failed write never leaves a partial file under
// the final name. Without `force` an existing file is never replaced: the final move refuses
// when a file appeared there meanwhile (renameat2 with RENAME_NOREPLACE, or link and unlink
// where the file system does not offer it).
//
// Thread: any; the functions keep no state.
#pragma once

#include <QByteArray>
#include <QString>

namespace OutputFile {

// The reason `path` cannot be written without replacing a file (it exists and `force` is off,
// or it is a folder), else empty.
QString checkFree(const QString& path, bool force);

// A fresh temporary path beside `finalPath` with the same suffix (the file is created empty so
// that no other process takes the name). Empty with `error` set when the folder is not writable.
QString makeTemporaryBeside(const QString& finalPath, QString* error);

// Moves `temporaryPath` to `finalPath` (replacing a file there only with `force`). On failure
// the temporary file is removed and `error` says why.
bool moveIntoPlace(const QString& temporaryPath, const QString& finalPath, bool force, QString* error);

// Writes `bytes` to `finalPath` through a temporary file as above.
bool write(const QString& finalPath, const QByteArray& bytes, bool force, QString* error);

} // namespace OutputFile
