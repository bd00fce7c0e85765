// DuplicateScan: one duplicate scan of files, off the main thread — fingerprints from the
// fingerprint store when the file is unchanged, read from the file otherwise (and kept), then
// the groups of DuplicateGrouping (photos) or VideoMatching (videos).
//
// Contract
// - scan() runs on the calling thread (never the main thread: it takes seconds for a large
//   library) and spreads the reading over `threads` threads (0 = every core). It returns when
//   done, or nothing when `cancelled` was set (checked before each file and between batches of
//   pairs being judged; what was read so far
//   is still kept in the store).
// - progress(read, total) is called from the reading threads each time another hundredth of
//   the files has been dealt with (read or found in the store), and once with read == total;
//   it must be cheap (post to the main queue and return).
// - What the store knows is read first, in one pass over it; only the other files are read.
// - The store is used from the reading threads (it serialises its own calls). New fingerprints
//   are written in batches as the scan goes; a scan that runs to the end then drops the rows of
//   files that no longer exist. Without a store every file is read.
// - The result does not depend on what the store held: a fingerprint read back is the one the
//   file gave when it was stored. Rows are keyed by the path's bytes (FilePath::toBytes).
// - Photos: what the copy search found and the verdicts on pairs that needed the placement
//   search (turned and cropped copies) are kept in the store too (ScanMemory.h), so a repeat
//   scan reads no pixels, searches for new photos only and judges only pairs it has not judged.
//   It reads only the part of a kept print the searches need; a photo's grids are fetched from
//   the store when a pair of it is judged. The groups of the latest scan are kept as well, and a
//   scan of the very same photos (and sizes, and level) takes them as they are.
// - An item whose pixel size (photos) is unknown is probed first; a file that cannot be read
//   gets its reason, for a person, in Result::failures.
#pragma once

#include "engine/duplicates/DuplicateGrouping.h"
#include "engine/duplicates/MediaFingerprint.h"
#include "engine/duplicates/VideoMatching.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FingerprintStore;

namespace DuplicateScan {

enum class Media { Photo, Video };

struct Item {
    QString path;          // FilePath form
    std::int64_t fileSize = 0;
    std::int64_t mtimeNs = 0;
    QSize pixelSize;       // upright; empty when unknown
    double duration = 0;   // seconds (videos)
};

struct Options {
    Media media = Media::Photo;
    similarity::LevelThresholds thresholds = similarity::thresholdsForLevel(2);
    FingerprintStore* store = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(std::size_t read, std::size_t total)> progress;
    unsigned threads = 0;
    // Read again the files the store remembers as unreadable (to tell why).
    bool retryUnreadable = false;
};

struct Result {
    Groups groups;
    std::size_t decoded = 0;     // files read and fingerprinted by this scan
    std::size_t reused = 0;      // fingerprints taken from the store
    std::size_t unreadable = 0;  // files that gave no fingerprint
    std::size_t pairsJudged = 0; // with a store: photo pairs that needed the placement search and got it
    std::size_t pairsReused = 0; // … whose verdict came from the store instead
    std::size_t queriesAsked = 0; // with a store: copy-search queries asked (the others' answers were kept)
    std::size_t printsFetched = 0; // photos whose kept grids a judged pair needed (the others' stayed in the store)
    bool resultKept = false;       // the same photos as the latest scan: its groups were taken as they are
    std::vector<QString> failures; // per item: why it gave none ("is damaged …"), else empty
};

std::optional<Result> scan(const std::vector<Item>& items, const Options& options);

} // namespace DuplicateScan
