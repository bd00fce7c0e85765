// File operations of the photo library (internal to platform/photos): new files with names no
// other file has (moving files to the Trash is TrashFolder's). Thread: any.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace LibraryFiles {

// Writes `data` to a new file in `folder` named `baseName` + `extension` (".jpg"), or
// `baseName`_2, _3, ... when that name is taken; never replaces a file. Returns the path, or
// nullopt with a reason (the partial file removed).
std::optional<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                    const QByteArray& data, QString* error);
// Copies `source` into `folder` the same way (the name from the source's file name).
std::optional<QString> copyAsNewFile(const QString& source, const QString& folder, QString* error);

} // namespace LibraryFiles
