// DuplicateGrouping: which scanned items are copies of one another, and in which groups.
//
// Photos
//   - Candidates: each photo takes at most kCandidatesPerItem others whose DCT hashes lie
//     within the level's distance, nearest first (findNearestHashPairs), so a library of many
//     look-alikes costs a bounded number of comparisons per photo.
//   - Confirmation, cheapest test first: aspect ratios within kMaxAspectRatio of each other
//     (when both sizes are known), mean brightness, then the full aligned comparison of the two
//     reduced images (PairComparison) against the level's thresholds.
//   - Groups: candidates are taken nearest first; a candidate whose two photos are already in
//     one group is skipped, so a photo joins a group through one confirmed pair, not one per
//     member.
//   - Photos with little detail (hasLittleDetail: one colour, black, white, a faint gradient)
//     pair only with photos of the same pixel size whose reduced images are identical.
// Videos: see VideoMatching.h.
//
// Result: the pairs that made the groups (i < j), ordered by i, then j, and each item's group
// number (0, 1, … in order of first mention in those pairs; −1 for none). Videos also say where
// a clip sits in the longest video of its group.
//
// Thread: any; pure. The work spreads over `threads` threads (0 = every core).
#pragma once

#include "engine/duplicates/MediaFingerprint.h"
#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/SimilarPairs.h"

#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace DuplicateScan {

inline constexpr std::size_t kCandidatesPerItem = 12;
inline constexpr double kMaxAspectRatio = 1.3;

// Where a clip sits in a longer video: seconds `start` to `end` of item `source`.
struct ClipPlace {
    int source = -1;   // −1: the item is no clip of another
    double start = 0;
    double end = 0;
};

struct Groups {
    std::vector<similarity::IndexPair> pairs;
    std::vector<int> groupOf;
    std::vector<ClipPlace> placeOf;   // videos: one per item; photos: empty
};

// The items of each group, groups in the order of their numbers, each group's items ascending.
std::vector<std::vector<std::uint32_t>> membersOfGroups(const Groups& groups);

// Almost no detail: luminance and colour nearly constant over the whole picture.
bool hasLittleDetail(const similarity::ImageFingerprint& print);
// The same, of a print's flat flag and its detail and colour grids.
bool hasLittleDetail(bool flat, std::span<const std::uint8_t> detail, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr);

// The photos a scan groups. What the searches need of every photo is at hand (its brief); a
// photo's grids, which only the judging of a pair reads, may be left where they are kept and
// fetched when a pair of it is judged. A repeat scan finds most verdicts kept, so it need not
// read and hold the grids of a whole library (about 6 KB a photo).
class PhotoPrints {
public:
    struct Brief {
        bool readable = false;   // the photo has a picture
        bool little = false;     // hasLittleDetail
        std::uint64_t dctHash = 0;
        std::optional<similarity::CopyKeys> copyKeys;
    };
    // A photo's grids, fetched (an empty frame list when they cannot be had). Thread: any.
    using Fetch = std::function<MediaFingerprint(std::size_t photo)>;

    // Every print at hand.
    explicit PhotoPrints(std::vector<MediaFingerprint> prints);
    // prints[i] for the photos whose briefs[i] is empty; the others' grids come from `fetch`.
    PhotoPrints(std::vector<MediaFingerprint> prints, std::vector<std::optional<Brief>> briefs, Fetch fetch);

    std::size_t size() const { return m_briefs.size(); }
    const Brief& brief(std::size_t photo) const { return m_briefs[photo]; }
    // The photo's first frame, fetched the first time it is asked for; null when it has none.
    // Thread: any.
    const similarity::ImageFingerprint* frame(std::size_t photo) const;
    std::size_t fetched() const { return m_fetched.load(); }

private:
    std::vector<Brief> m_briefs;
    mutable std::vector<MediaFingerprint> m_prints;
    std::vector<char> m_held;
    std::unique_ptr<std::once_flag[]> m_fetches;
    Fetch m_fetch;
    mutable std::atomic<std::size_t> m_fetched {0};
};

PhotoPrints::Brief briefOf(const MediaFingerprint& print);

// Two frames or photos that the level confirms as the same picture (both must have detail).
bool picturesMatch(const similarity::ImageFingerprint& a, const similarity::ImageFingerprint& b,
                   const similarity::LevelThresholds& thresholds);

class ScanMemory;

// `sizes`: each photo's upright pixel size (an empty size when unknown). Items without a frame
// take no part. `memory` (optional): what earlier scans searched and judged, reused, and where
// this scan's search and judgements are kept. `cancelled` (optional) stops the judging early;
// the groups are then incomplete.
Groups groupPhotos(const PhotoPrints& prints, std::span<const QSize> sizes,
                   const similarity::LevelThresholds& thresholds, unsigned threads = 0, ScanMemory* memory = nullptr,
                   const std::atomic<bool>* cancelled = nullptr);
} // namespace DuplicateScan
