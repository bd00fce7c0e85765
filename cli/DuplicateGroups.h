// DuplicateGroups: turning the image-similarity facility's pairs into the groups that
// find-duplicates prints, and printing them. Pure functions; any thread.
#pragma once

#include "platform/similarity/ImageSimilarity.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace DuplicateGroups {

// The groups of items joined by the pairs, items named by their position 0..count−1: two items
// share a group when a chain of pairs links them. Only items in some pair appear. Each group
// lists its items in ascending position; groups come in the order of their first item. Pairs
// naming a position outside 0..count−1, or one item twice, are ignored.
std::vector<std::vector<int>> groupsOfPairs(int count, const std::vector<std::pair<int, int>>& pairs);

// The facility's pairs, whose identifiers are the decimal positions of the items, as positions.
// Identifiers that are not such a position are ignored.
std::vector<std::pair<int, int>> positionPairs(const std::vector<ImageSimilarityPair>& pairs, int count);

struct FileError {
    QString path;
    QString error;
};

// One line per group: its paths joined by tabs, each line ending in a newline.
QByteArray textOutput(const std::vector<std::vector<QString>>& groups);

// One file looked at: its size (−1 unknown) and, when it could not be read, why.
struct FileEntry {
    QString path;
    qint64 bytes = -1;
    QString reason;
};

// {"command": "find-duplicates", "groups": [[path, ...], ...], "errors": [{"path": ...,
// "error": ...}, ...], "files": [{"input", "output": null, "bytesBefore", "bytesAfter": null,
// "status": "done"|"failed", "reason"}, ...]}, indented, with a final newline.
QByteArray jsonOutput(const std::vector<std::vector<QString>>& groups, const std::vector<FileError>& errors,
                      const std::vector<FileEntry>& files = {});

} // namespace DuplicateGroups
