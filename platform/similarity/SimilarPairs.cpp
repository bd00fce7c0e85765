/*
 * Finds similar fingerprints in two passes: a search over the DCT hashes proposes index pairs,
 * then the fuller fingerprint comparison keeps or drops each one. The level's thresholds steer
 * both, the hash distance in the first pass and the other three limits in the second.
 */
#include "platform/similarity/SimilarPairs.h"

#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <array>

namespace similarity {

LevelThresholds thresholdsForLevel(int level)
{
    static constexpr std::array<LevelThresholds, 4> levels = {{
        {18, 0.120f, 16.f, 64.f}, // 0 Low
        {16, 0.055f, 12.f, 48.f}, // 1 Medium
        {14, 0.045f, 10.f, 40.f}, // 2 High
        {8, 0.020f, 6.f, 16.f},   // 3 Highest
    }};
    return levels[static_cast<std::size_t>(std::clamp(level, 0, 3))];
}

bool confirms(const LevelThresholds& thresholds, const PairComparison& comparison)
{
    return comparison.changedShare <= thresholds.maxChangedShare
        && comparison.chromaDistance <= thresholds.maxChromaDistance
        && comparison.brightnessDifference <= thresholds.maxBrightnessDifference;
}

std::vector<IndexPair> findSimilarPairs(std::span<const ImageFingerprint> prints, const LevelThresholds& thresholds,
                                        unsigned threads)
{
    std::vector<std::uint64_t> hashes(prints.size());
    std::transform(prints.begin(), prints.end(), hashes.begin(), [](const ImageFingerprint& p) { return p.dctHash; });
    const std::vector<IndexPair> candidates = findHashPairs(hashes, thresholds.maxHashDistance, threads);

    // One char per candidate rather than vector<bool>, whose packed bits would make threads
    // writing neighbouring flags race.
    std::vector<char> keep(candidates.size(), 0);
    constexpr std::size_t kBlock = 64;
    // The block count is rounded up to cover a partial last block: 130 candidates give 3 blocks,
    // the last holding 128 and 129; no candidates give 0.
    parallelFor((candidates.size() + kBlock - 1) / kBlock, threads, [&](std::size_t block) {
        const std::size_t end = std::min(candidates.size(), (block + 1) * kBlock);
        for (std::size_t c = block * kBlock; c < end; ++c) {
            const auto [i, j] = candidates[c];
            keep[c] = confirms(thresholds, compareFingerprints(prints[i], prints[j]));
        }
    });
    // Gathered on the calling thread in candidate order, so the result does not depend on which
    // block finished first.
    std::vector<IndexPair> pairs;
    for (std::size_t c = 0; c < candidates.size(); ++c)
        if (keep[c])
            pairs.push_back(candidates[c]);
    return pairs;
}

} // namespace similarity
