// ScanInputs: the files a duplicate scan looks at, from paths a person named (tessarin-cli's
// arguments), with names kept byte for byte (FilePath form) whatever their encoding.
//
// - A file named directly is taken whatever its name, when it is a regular file (or a link to
//   one) with something in it.
// - A folder is walked as the library is (walkLibrary: sub-folders, hidden entries and links to
//   folders left out) for files whose names are of the scan's kind; each folder's files come
//   sorted by their bytes.
// - A file reached twice (a link, a folder named twice) is taken once, where first met.
// - Anything else gets a reason for a person: "no such file or folder", "is not a regular
//   file", "is empty (0 bytes)", "cannot be read (permission denied)".
//
// Thread: any. Reads folders and file attributes, never file contents.
#pragma once

#include "engine/duplicates/DuplicateScan.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace DuplicateScan {

struct InputProblem {
    QString path;     // FilePath form
    QString reason;
};

struct Inputs {
    std::vector<Item> items;   // path, size and time; pixel size and length left unknown
    std::vector<InputProblem> problems;
};

Inputs collectInputs(const QStringList& paths, Media media);

} // namespace DuplicateScan
