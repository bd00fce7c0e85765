// SimilarPairs: the level thresholds and the pair search over fingerprints that the facility
// (ImageSimilarity.h, where the levels are described) is built on. The benchmarks and tests
// call it directly on fingerprints or hashes made without JPEG data.
//
// Thread: any; pure. findSimilarPairs spreads its work over `threads` threads (0 = every core)
// and returns when done.
#pragma once

#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/ImageFingerprint.h"
#include "platform/similarity/PairComparison.h"

#include <span>
#include <vector>

namespace similarity {

struct LevelThresholds {
    int maxHashDistance;           // H: candidate pairs, Hamming distance of the DCT hashes
    float maxChangedShare;         // C: share of changed luminance cells after alignment
    float maxChromaDistance;       // K: mean chroma difference, 0–255
    float maxBrightnessDifference; // B: mean luminance difference, 0–255
};

// Level 0 (loosest) … 3 (strictest); other values are clamped into that range.
LevelThresholds thresholdsForLevel(int level);

bool confirms(const LevelThresholds& thresholds, const PairComparison& comparison);

// Index pairs (i < j) of similar fingerprints, sorted by i, then j.
std::vector<IndexPair> findSimilarPairs(std::span<const ImageFingerprint> prints, const LevelThresholds& thresholds,
                                        unsigned threads = 0);

} // namespace similarity
