// HashPairSearch: every pair of 64-bit hashes within a Hamming distance, without comparing all
// pairs.
//
// Multi-index hashing: each hash is cut into four 16-bit pieces and each piece is indexed in
// its own table. If two hashes differ in at most r bits, one of their pieces differs in at most
// floor(r / 4) bits (pigeonhole), so looking up every key within that distance of each piece
// finds every pair; each pair is reported once, from the first piece that finds it. The cost
// grows with the number of keys looked up per hash (1 + 16 + 120 + 560 for r = 12…15) and with
// how crowded the buckets are, not with the square of the count.
//
// Contract
// - Thread: any; pure. The search spreads over `threads` worker threads (0 = all cores) and
//   returns when done.
// - Result: index pairs (i, j) with i < j, sorted by i, then j. The input is only read.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace similarity {

using IndexPair = std::pair<std::uint32_t, std::uint32_t>;

// maxDistance: 0…63.
std::vector<IndexPair> findHashPairs(std::span<const std::uint64_t> hashes, int maxDistance,
                                     unsigned threads = 0);

} // namespace similarity
