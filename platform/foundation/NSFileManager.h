// NSFileManager: the file operations the screens use. Paths as FilePath holds them (any
// bytes). Thread: any.
#pragma once

#include "NSURL.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace NSFileManager {

// The application's documents folder as a file URL (AppPaths::documents()).
NSURL documentsDirectoryURL();
QString documentsDirectoryPath();
bool fileExistsAtPath(const QString& path);
// As above, following links; `isDirectory` tells whether what is there is a folder.
bool fileExistsAtPath(const QString& path, bool* isDirectory);
// Makes the folder and, with `intermediates`, the missing folders above it (mode 0777 less the
// umask). True when the folder is there afterwards; else false with a reason in `error`.
bool createDirectoryAtPath(const QString& path, bool intermediates, QString* error = nullptr);
// The names in a folder ("." and ".." left out, hidden names kept), in FilePath form, in the
// order the file system gives them; empty when the folder cannot be read.
QStringList contentsOfDirectoryAtPath(const QString& path);
// Removes a file; returns false with a reason in `error` when it cannot.
bool removeItemAtPath(const QString& path, QString* error = nullptr);
// The file's size in bytes (NSFileSize / NSURLFileSizeKey); empty when it cannot be read.
std::optional<std::uint64_t> fileSizeAtPath(const QString& path);

} // namespace NSFileManager
