// NSFileManager: the file operations the screens use. Paths as FilePath holds them (any
// bytes). Thread: any.
#pragma once

#include "NSURL.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace NSFileManager {

// The application's documents folder as a file URL (AppPaths::documents()).
NSURL documentsDirectoryURL();
QString documentsDirectoryPath();
bool fileExistsAtPath(const QString& path);
// Removes a file; returns false with a reason in `error` when it cannot.
bool removeItemAtPath(const QString& path, QString* error = nullptr);
// The file's size in bytes (NSFileSize / NSURLFileSizeKey); empty when it cannot be read.
std::optional<std::uint64_t> fileSizeAtPath(const QString& path);

} // namespace NSFileManager
