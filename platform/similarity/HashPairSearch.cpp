#include "platform/similarity/HashPairSearch.h"

#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <mutex>

namespace similarity {
namespace {

constexpr int kPieces = 5;
constexpr std::array<int, kPieces> kPieceShift = {0, 13, 26, 39, 52};
constexpr std::array<int, kPieces> kPieceBits = {13, 13, 13, 13, 12};
// Below this many hashes comparing every pair is cheaper than building the tables.
constexpr std::size_t kBruteForceBelow = 1024;
// With more bits per piece the lookups per hash outgrow a plain comparison of all pairs.
constexpr int kMaxPieceDistance = 3;

inline std::uint32_t piece(std::uint64_t hash, int k)
{
    return static_cast<std::uint32_t>((hash >> kPieceShift[k]) & ((std::uint64_t{1} << kPieceBits[k]) - 1));
}

struct Entry {
    std::uint64_t hash;
    std::uint32_t index;
};

// One table per piece: every hash, grouped by the value of that piece (ascending index within a
// group). The hash is stored beside its index so that a group is read front to back.
struct PieceTable {
    std::vector<std::uint32_t> begin; // 2^bits + 1 offsets into `entries`
    std::vector<Entry> entries;
};

PieceTable buildTable(std::span<const std::uint64_t> hashes, int k)
{
    const std::size_t keys = std::size_t{1} << kPieceBits[k];
    PieceTable table{std::vector<std::uint32_t>(keys + 1, 0), std::vector<Entry>(hashes.size())};
    for (std::uint64_t hash : hashes)
        ++table.begin[piece(hash, k) + 1];
    for (std::size_t key = 0; key < keys; ++key)
        table.begin[key + 1] += table.begin[key];
    std::vector<std::uint32_t> next(table.begin.begin(), table.begin.end() - 1);
    for (std::uint32_t i = 0; i < hashes.size(); ++i)
        table.entries[next[piece(hashes[i], k)]++] = {hashes[i], i};
    return table;
}

// Every mask of `width` bits with at most `bits` bits set.
std::vector<std::uint32_t> masksUpTo(int width, int bits)
{
    std::vector<std::uint32_t> masks;
    for (std::uint32_t m = 0; m < (1u << width); ++m)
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

std::vector<IndexPair> bruteForce(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    constexpr std::size_t kBlock = 256;
    PairCollector collector;
    parallelFor((hashes.size() + kBlock - 1) / kBlock, threads, [&](std::size_t block) {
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

// Hashes are visited group by group of each table: all hashes that share a piece value look up
// the same neighbouring groups one after another, which keeps those groups in the cache.
std::vector<IndexPair> multiIndex(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    const int pieceDistance = maxDistance / kPieces;
    std::array<PieceTable, kPieces> tables;
    parallelFor(kPieces, threads, [&](std::size_t k) { tables[k] = buildTable(hashes, static_cast<int>(k)); });
    std::array<std::vector<std::uint32_t>, kPieces> masks;
    for (int k = 0; k < kPieces; ++k)
        masks[k] = masksUpTo(kPieceBits[k], pieceDistance);

    constexpr std::uint32_t kKeysPerTask = 128;
    struct Task {
        int piece;
        std::uint32_t firstKey;
    };
    std::vector<Task> tasks;
    for (int k = 0; k < kPieces; ++k)
        for (std::uint32_t key = 0; key < (1u << kPieceBits[k]); key += kKeysPerTask)
            tasks.push_back({k, key});

    PairCollector collector;
    parallelFor(tasks.size(), threads, [&](std::size_t t) {
        const int k = tasks[t].piece;
        const PieceTable& table = tables[k];
        const std::uint32_t lastKey = std::min(tasks[t].firstKey + kKeysPerTask, 1u << kPieceBits[k]);
        std::vector<IndexPair> found;
        for (std::uint32_t key = tasks[t].firstKey; key < lastKey; ++key) {
            const Entry* queries = table.entries.data() + table.begin[key];
            const Entry* queriesEnd = table.entries.data() + table.begin[key + 1];
            if (queries == queriesEnd)
                continue;
            for (std::uint32_t mask : masks[k]) {
                // Two different groups meet once, from the lower one; within its own group a
                // hash meets only the hashes after it.
                const std::uint32_t other = key ^ mask;
                if (other < key)
                    continue;
                const Entry* last = table.entries.data() + table.begin[other + 1];
                for (const Entry* q = queries; q != queriesEnd; ++q) {
                    const Entry* first = mask == 0 ? q + 1 : table.entries.data() + table.begin[other];
                    for (const Entry* e = first; e < last; ++e) {
                        const std::uint64_t difference = q->hash ^ e->hash;
                        if (std::popcount(difference) > maxDistance)
                            continue;
                        // Report each pair once: from the first piece within pieceDistance.
                        bool foundEarlier = false;
                        for (int earlier = 0; earlier < k && !foundEarlier; ++earlier)
                            foundEarlier = std::popcount(piece(difference, earlier)) <= pieceDistance;
                        if (!foundEarlier)
                            found.emplace_back(std::min(q->index, e->index), std::max(q->index, e->index));
                    }
                }
            }
        }
        collector.add(std::move(found));
    });
    return collector.sorted();
}

// The nearest of the candidates one query found: (distance, index), at most `limit`.
void keepNearest(std::vector<std::pair<int, std::uint32_t>>& found, std::size_t limit)
{
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() > limit)
        found.resize(limit);
}

// The piece tables over a set of hashes, or none when a plain scan of the set is cheaper.
struct SearchIndex {
    std::span<const std::uint64_t> hashes;
    bool useTables = false;
    int maxWeight = 0;
    std::array<PieceTable, kPieces> tables;
    // Per piece, the masks by their number of bits: byWeight[k][w] … byWeight[k][w + 1] in masks[k].
    std::array<std::vector<std::uint32_t>, kPieces> masks;
    std::array<std::vector<std::size_t>, kPieces> byWeight;

    SearchIndex(std::span<const std::uint64_t> indexed, int maxDistance, unsigned threads)
        : hashes(indexed), useTables(indexed.size() >= kBruteForceBelow && maxDistance / kPieces <= kMaxPieceDistance)
        , maxWeight(maxDistance / kPieces)
    {
        if (!useTables)
            return;
        parallelFor(kPieces, threads, [&](std::size_t k) { tables[k] = buildTable(hashes, static_cast<int>(k)); });
        for (int k = 0; k < kPieces; ++k) {
            masks[k] = masksUpTo(kPieceBits[k], maxWeight);
            std::stable_sort(masks[k].begin(), masks[k].end(), [](std::uint32_t a, std::uint32_t b) { return std::popcount(a) < std::popcount(b); });
            byWeight[k].assign(std::size_t(maxWeight) + 2, masks[k].size());
            for (std::size_t m = masks[k].size(); m-- > 0;)
                byWeight[k][std::size_t(std::popcount(masks[k][m]))] = m;
        }
    }

    // Calls consider(hash, index) for each indexed hash that may lie within the distance of
    // `query` (every one without tables) until `examined`, which consider counts, reaches the cap.
    // With tables, the hashes come nearest pieces first: after those that differ from the query
    // in at most w bits of some piece, enough(bound) is asked whether to stop, where every hash
    // not yet considered differs from the query in at least `bound` bits.
    template <typename Consider, typename Enough>
    void forEachCandidate(std::uint64_t query, const std::size_t& examined, Consider&& consider, Enough&& enough) const
    {
        if (!useTables) {
            for (std::uint32_t j = 0; j < hashes.size() && examined < kMaxExamined; ++j)
                consider(hashes[j], j);
            return;
        }
        for (int w = 0; w <= maxWeight; ++w) {
            for (int k = 0; k < kPieces; ++k) {
                const PieceTable& table = tables[k];
                const std::uint32_t key = piece(query, k);
                for (std::size_t m = byWeight[k][std::size_t(w)]; m < byWeight[k][std::size_t(w) + 1]; ++m) {
                    const std::uint32_t other = key ^ masks[k][m];
                    const Entry* e = table.entries.data() + table.begin[other];
                    const Entry* last = table.entries.data() + table.begin[other + 1];
                    for (; e < last && examined < kMaxExamined; ++e)
                        consider(e->hash, e->index);
                    if (examined >= kMaxExamined)
                        return;
                }
            }
            if (enough(kPieces * (w + 1)))
                return;
        }
    }

    // Into `found` as (distance, index), nearest first: the (at most) `limit` indexed hashes
    // within `maxDistance` of `query`, leaving out index `skip`.
    void nearest(std::uint64_t query, int maxDistance, std::size_t limit, std::uint32_t skip,
                 std::vector<std::pair<int, std::uint32_t>>& found) const;
};

// Whether the nearest `limit` found so far (kept by keepNearest) all lie nearer than `bound`.
bool nearestAreKnown(std::vector<std::pair<int, std::uint32_t>>& found, std::size_t limit, int bound)
{
    keepNearest(found, limit);
    return found.size() >= limit && found.back().first < bound;
}

void SearchIndex::nearest(std::uint64_t query, int maxDistance, std::size_t limit, std::uint32_t skip,
                          std::vector<std::pair<int, std::uint32_t>>& found) const
{
    found.clear();
    std::size_t examined = 0;
    auto consider = [&](std::uint64_t hash, std::uint32_t j) {
        ++examined;
        if (j == skip)
            return;
        const int distance = std::popcount(query ^ hash);
        if (distance <= maxDistance)
            found.emplace_back(distance, j);
        // Keep the list short while a crowd is read.
        if (found.size() >= 8 * limit + 64)
            keepNearest(found, limit);
    };
    forEachCandidate(query, examined, consider, [&](int bound) { return nearestAreKnown(found, limit, bound); });
    keepNearest(found, limit);
}

} // namespace

std::vector<IndexPair> findNearestHashPairs(std::span<const std::uint64_t> hashes, int maxDistance,
                                            std::size_t maxPerItem, unsigned threads)
{
    if (hashes.size() < 2 || maxDistance < 0 || maxPerItem == 0)
        return {};
    maxDistance = std::min(maxDistance, 64);
    const SearchIndex index(hashes, maxDistance, threads);

    PairCollector collector;
    constexpr std::size_t kQueriesPerTask = 256;
    parallelFor((hashes.size() + kQueriesPerTask - 1) / kQueriesPerTask, threads, [&](std::size_t task) {
        std::vector<IndexPair> chosen;
        std::vector<std::pair<int, std::uint32_t>> found;
        const std::size_t end = std::min(hashes.size(), (task + 1) * kQueriesPerTask);
        for (std::size_t i = task * kQueriesPerTask; i < end; ++i) {
            index.nearest(hashes[i], maxDistance, maxPerItem, std::uint32_t(i), found);
            for (const auto& [distance, j] : found)
                chosen.emplace_back(std::min<std::uint32_t>(std::uint32_t(i), j), std::max<std::uint32_t>(std::uint32_t(i), j));
        }
        collector.add(std::move(chosen));
    });
    std::vector<IndexPair> pairs = collector.sorted();
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::stable_sort(pairs.begin(), pairs.end(), [&](const IndexPair& a, const IndexPair& b) {
        return std::popcount(hashes[a.first] ^ hashes[a.second]) < std::popcount(hashes[b.first] ^ hashes[b.second]);
    });
    return pairs;
}

struct NearestHashIndex::Index : SearchIndex {
    using SearchIndex::SearchIndex;
};

NearestHashIndex::NearestHashIndex(std::span<const std::uint64_t> indexed, int maxDistance, unsigned threads)
    : m_index(std::make_unique<const Index>(indexed, std::clamp(maxDistance, -1, 64), threads))
    , m_maxDistance(std::clamp(maxDistance, -1, 64))
{
}

NearestHashIndex::~NearestHashIndex() = default;

void NearestHashIndex::nearest(std::uint64_t query, std::size_t limit, std::vector<std::pair<int, std::uint32_t>>& found) const
{
    found.clear();
    if (m_maxDistance < 0 || limit == 0)
        return;
    m_index->nearest(query, m_maxDistance, limit, std::numeric_limits<std::uint32_t>::max(), found);
}

std::vector<IndexPair> findHashPairs(std::span<const std::uint64_t> hashes, int maxDistance, unsigned threads)
{
    if (hashes.size() < 2 || maxDistance < 0)
        return {};
    maxDistance = std::min(maxDistance, 64);
    if (hashes.size() < kBruteForceBelow || maxDistance / kPieces > kMaxPieceDistance)
        return bruteForce(hashes, maxDistance, threads);
    return multiIndex(hashes, maxDistance, threads);
}

} // namespace similarity
