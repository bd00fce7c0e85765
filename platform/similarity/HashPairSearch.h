// HashPairSearch: every pair of 64-bit hashes within a Hamming distance, without comparing all
// pairs.
//
// Multi-index hashing: each hash is cut into five pieces (13, 13, 13, 13 and 12 bits) and each
// piece is indexed in its own table. If two hashes differ in at most r bits, one of their pieces
// differs in at most floor(r / 5) bits (pigeonhole), so looking up every value within that
// distance of each piece finds every pair; each pair is reported once, from the first piece that
// finds it. For r = 10…14 that is 92 lookups per piece and hash; the cost grows with how crowded
// the groups are, not with the square of the count. Radii of 20 and more, and small inputs,
// compare all pairs instead.
//
// Contract
// - Thread: any; pure. The search spreads over `threads` worker threads (0 = all cores) and
//   returns when done.
// - Result: index pairs (i, j) with i < j, sorted by i, then j. The input is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace similarity {

using IndexPair = std::pair<std::uint32_t, std::uint32_t>;

// maxDistance: 0…63.
std::vector<IndexPair> findHashPairs(std::span<const std::uint64_t> hashes, int maxDistance,
                                     unsigned threads = 0);

// Bounded candidates: for each hash, the (at most) `maxPerItem` other hashes nearest to it within
// `maxDistance` (ties: lower index first). A query also stops after looking at kMaxExamined
// hashes, so a crowd of look-alike hashes costs each query a bounded amount and the whole search
// stays near-linear. A query reads the pieces nearest first and stops as soon as no hash it has
// not read can be nearer than the ones it keeps (one that differs in more than w bits of every
// piece differs in more than 5·w bits in all). Result: the union of every item's choices as pairs (i, j), i < j, each
// once, ordered by Hamming distance, then i, then j.
inline constexpr std::size_t kMaxExamined = 1 << 15;
std::vector<IndexPair> findNearestHashPairs(std::span<const std::uint64_t> hashes, int maxDistance,
                                            std::size_t maxPerItem, unsigned threads = 0);

// Queries against an index: the (at most) `limit` indexed hashes nearest to a query within
// `maxDistance` (ties: lower index first; bounded by kMaxExamined as above), as (distance,
// index) nearest first. The index is built once (on `threads` threads); nearest() may then be
// called from any number of threads at once, so callers keep the answers the way they need them.
class NearestHashIndex {
public:
    NearestHashIndex(std::span<const std::uint64_t> indexed, int maxDistance, unsigned threads = 0);
    ~NearestHashIndex();
    NearestHashIndex(const NearestHashIndex&) = delete;
    NearestHashIndex& operator=(const NearestHashIndex&) = delete;

    void nearest(std::uint64_t query, std::size_t limit, std::vector<std::pair<int, std::uint32_t>>& found) const;

private:
    struct Index;
    std::unique_ptr<const Index> m_index;
    int m_maxDistance = 0;
};

} // namespace similarity
