#include "platform/similarity/HashPairSearch.h"

#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

namespace similarity {
namespace {

constexpr int kPieces = 4;
constexpr int kPieceBits = 16;
constexpr std::size_t kKeys = std::size_t{1} << kPieceBits;
// Below this many hashes comparing every pair is cheaper than building the tables.
constexpr std::size_t kBruteForceBelow = 1024;

inline std::uint32_t piece(std::uint64_t hash, int k)
{
    return static_cast<std::uint32_t>((hash >> (k * kPieceBits)) & (kKeys - 1));
}

// One table per piece: the indices of all hashes, grouped by the piece's value (ascending
// index within each group).
struct PieceTable {
    std::vector<std::uint32_t> begin; // kKeys + 1 offsets into `ids`
    std::vector<std::uint32_t> ids;
};

PieceTable buildTable(std::span<const std::uint64_t> hashes, int k)
{
    PieceTable table{std::vector<std::uint32_t>(kKeys + 1, 0), std::vector<std::uint32_t>(hashes.size())};
    for (std::uint64_t hash : hashes)
        ++table.begin[piece(hash, k) + 1];
    for (std::size_t key = 0; key < kKeys; ++key)
        table.begin[key + 1] += table.begin[key];
    std::vector<std::uint32_t> next(table.begin.begin(), table.begin.end() - 1);
    for (std::uint32_t i = 0; i < hashes.size(); ++i)
        table.ids[next[piece(hashes[i], k)]++] = i;
    return table;
}

// Every 16-bit mask with at most `bits` bits set.
std::vector<std::uint32_t> masksUpTo(int bits)
{
    std::vector<std::uint32_t> masks;
    for (std::uint32_t m = 0; m < kKeys; ++m)
        if (std::popcount(m) <= bits)
            masks.push_back(m);
    return masks;
}

class PairCollector {
public:
    void add(std::vector<IndexPair>&& found)
    {
        std::lock_guard lock(m_mutex);
        m_pairs.insert(m_pairs.end(), found.begin(), found.end());
    }
    std::vector<IndexPair> sorted()
    {
        std::sort(m_pairs.begin(), m_pairs.end());
        return std::move(m_pairs);
    }

private:
    std::mutex m_mutex;
    std::vector<IndexPair> m_pairs;
};

constexpr std::size_t kBlock = 256; // hashes handed to a worker at a time

std::vector<IndexPair> bruteForce(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    PairCollector collector;
    const std::size_t blocks = (hashes.size() + kBlock - 1) / kBlock;
    parallelFor(blocks, threads, [&](std::size_t block) {
        std::vector<IndexPair> found;
        const std::size_t end = std::min(hashes.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i)
            for (std::size_t j = i + 1; j < hashes.size(); ++j)
                if (std::popcount(hashes[i] ^ hashes[j]) <= maxDistance)
                    found.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
        collector.add(std::move(found));
    });
    return collector.sorted();
}

std::vector<IndexPair> multiIndex(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    const int pieceDistance = maxDistance / kPieces;
    std::array<PieceTable, kPieces> tables;
    parallelFor(kPieces, threads, [&](std::size_t k) { tables[k] = buildTable(hashes, static_cast<int>(k)); });
    const std::vector<std::uint32_t> masks = masksUpTo(pieceDistance);

    PairCollector collector;
    const std::size_t blocks = (hashes.size() + kBlock - 1) / kBlock;
    parallelFor(blocks, threads, [&](std::size_t block) {
        std::vector<IndexPair> found;
        const std::size_t end = std::min(hashes.size(), (block + 1) * kBlock);
        for (std::size_t i = block * kBlock; i < end; ++i) {
            const std::uint64_t hash = hashes[i];
            for (int k = 0; k < kPieces; ++k) {
                const PieceTable& table = tables[k];
                const std::uint32_t key = piece(hash, k);
                for (std::uint32_t mask : masks) {
                    const std::uint32_t bucket = key ^ mask;
                    const auto first = table.ids.begin() + table.begin[bucket];
                    const auto last = table.ids.begin() + table.begin[bucket + 1];
                    for (auto it = std::upper_bound(first, last, static_cast<std::uint32_t>(i)); it != last; ++it) {
                        const std::uint64_t difference = hash ^ hashes[*it];
                        if (std::popcount(difference) > maxDistance)
                            continue;
                        bool foundEarlier = false; // by a lower piece within pieceDistance
                        for (int earlier = 0; earlier < k && !foundEarlier; ++earlier)
                            foundEarlier = std::popcount(piece(difference, earlier)) <= pieceDistance;
                        if (!foundEarlier)
                            found.emplace_back(static_cast<std::uint32_t>(i), *it);
                    }
                }
            }
        }
        collector.add(std::move(found));
    });
    return collector.sorted();
}

} // namespace

std::vector<IndexPair> findHashPairs(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    if (hashes.size() < 2 || maxDistance < 0)
        return {};
    maxDistance = std::min(maxDistance, 64);
    // With wide radii the lookups per hash outgrow a plain comparison of all pairs.
    if (hashes.size() < kBruteForceBelow || maxDistance / kPieces > 4)
        return bruteForce(hashes, maxDistance, threads);
    return multiIndex(hashes, maxDistance, threads);
}

} // namespace similarity
