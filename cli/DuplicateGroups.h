// DuplicateGroups: printing the groups find-duplicates found. Pure functions; any thread.
//
// Paths are in FilePath form (a byte that is not part of valid UTF-8 kept as U+DC80 + byte).
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace DuplicateGroups {

struct FileError {
    QString path;
    QString error;
};

// One line per group: its paths as their bytes (FilePath::toBytes), joined by tabs, each line
// ending in a newline.
QByteArray textOutput(const std::vector<std::vector<QString>>& groups);

// One file looked at: its size (−1 unknown) and, when it could not be read, why.
struct FileEntry {
    QString path;
    qint64 bytes = -1;
    QString reason;
};

// {"command": "find-duplicates", "groups": [[path, ...], ...], "errors": [{"path": ...,
// "error": ...}, ...], "files": [{"input", "output": null, "bytesBefore", "bytesAfter": null,
// "status": "done"|"failed", "reason"}, ...]}, indented, with a final newline. A kept byte of a
// path is written as the escape \udcXX (what Python's surrogateescape decoding gives),
// everything else as UTF-8.
QByteArray jsonOutput(const std::vector<std::vector<QString>>& groups, const std::vector<FileError>& errors,
                      const std::vector<FileEntry>& files = {});

// `text` as a JSON string literal, quotes included (see jsonOutput).
QByteArray jsonString(const QString& text);

} // namespace DuplicateGroups
