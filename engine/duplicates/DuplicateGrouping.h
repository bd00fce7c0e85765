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
// Videos
//   - Each video is its sampled frames. Two videos are copies when, going from the one with
//     fewer frames (S) to the other (L): at least kMajority of S's detailed frames find a
//     confirmed match among L's detailed frames (at least one), and at least kMajority of all
//     S's frames find one, a frame with little detail counting only when L has a frame with
//     little detail of the same colour. With as many frames on both sides, both directions
//     must hold. Frames with little detail therefore never make a pair on their own, and a
//     video without a detailed frame pairs with nothing.
//   - Candidate videos come from the frames' hashes (bounded as for photos); groups as for photos.
//
// Result: the pairs that made the groups (i < j), ordered by i, then j, and each item's group
// number (0, 1, … in order of first mention in those pairs; −1 for none).
//
// Thread: any; pure. The work spreads over `threads` threads (0 = every core).
#pragma once

#include "engine/duplicates/MediaFingerprint.h"
#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/SimilarPairs.h"

#include <QSize>

#include <span>
#include <vector>

namespace DuplicateScan {

inline constexpr std::size_t kCandidatesPerItem = 12;
inline constexpr double kMaxAspectRatio = 1.3;
inline constexpr double kMajority = 0.6;

struct Groups {
    std::vector<similarity::IndexPair> pairs;
    std::vector<int> groupOf;
};

// Almost no detail: luminance and colour nearly constant over the whole picture.
bool hasLittleDetail(const similarity::ImageFingerprint& print);

// Two frames or photos that the level confirms as the same picture (both must have detail).
bool picturesMatch(const similarity::ImageFingerprint& a, const similarity::ImageFingerprint& b,
                   const similarity::LevelThresholds& thresholds);

bool videosMatch(const MediaFingerprint& a, const MediaFingerprint& b, const similarity::LevelThresholds& thresholds);

// `sizes`: each photo's upright pixel size (an empty size when unknown). Items without a frame
// take no part.
Groups groupPhotos(std::span<const MediaFingerprint> prints, std::span<const QSize> sizes,
                   const similarity::LevelThresholds& thresholds, unsigned threads = 0);
Groups groupVideos(std::span<const MediaFingerprint> prints, const similarity::LevelThresholds& thresholds,
                   unsigned threads = 0);

} // namespace DuplicateScan
