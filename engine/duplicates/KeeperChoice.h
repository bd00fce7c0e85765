// KeeperChoice: which copy of each group of duplicates is kept, and which are marked.
//
// The copy kept is the one most likely to be the source, by these rules in turn:
//   1. never a copy this application made (madeByUs) while the group has another;
//   2. never a clip cut out of another member of the group (clipOf);
//   3. the most pixels;
//   4. the least compressed: of two JPEGs the one with the finer luminance quantisation (a
//      smaller table sum, by more than kQuantisationMargin), else the one with more bits per
//      pixel (per second for videos; by more than kBitsMargin);
//   5. the one with a camera's EXIF (a make or model);
//   6. the oldest creation date;
//   7. the larger file, then the first.
//
// Thread: any; copiesToMark is pure, readFileFacts reads the start of a file.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DuplicateScan {

inline constexpr double kQuantisationMargin = 0.05;
inline constexpr double kBitsMargin = 0.10;

// What decides which copy of a group is kept.
struct KeepFacts {
    int group = -1;               // −1: in no group (never marked)
    std::int64_t pixelCount = 0;
    std::int64_t fileSize = 0;
    std::int64_t creationMs = 0;
    double duration = 0;          // seconds (videos)
    int quantisation = 0;         // JPEG: sum of the luminance quantisation table; 0: unknown
    bool cameraExif = false;
    bool madeByUs = false;
    int clipOf = -1;              // index in the list of the member this one was cut from
};

// The indices of `items` to mark for deletion: every item of each group except the one to keep
// (see above). Ascending.
std::vector<std::size_t> copiesToMark(const std::vector<KeepFacts>& items);

// Fills in `quantisation` and `cameraExif` from the file's headers (a JPEG's tables and EXIF;
// other formats leave them unknown).
void readFileFacts(const QString& path, KeepFacts& facts);

// True when `path` lies in one of `ourFolders` (the folders this application writes its
// results to), at any depth.
bool isInFolders(const QString& path, const QStringList& ourFolders);

} // namespace DuplicateScan
