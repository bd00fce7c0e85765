/*
 * Confirms candidate pairs batch by batch, merges the confirmed ones in a UnionFind, then numbers
 * the resulting groups. growGroups and finishGroups must share one UnionFind, whose roots identify
 * the groups. Only the confirming runs in parallel; finding and merging stay on the calling
 * thread.
 */
#include "GroupBuilding.h"

#include "DuplicateGrouping.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace DuplicateScan {

using similarity::IndexPair;

namespace {

// Candidates confirmed together between two looks at the groups.
constexpr std::size_t kBatch = 256;

} // namespace

UnionFind::UnionFind(std::size_t count)
    : m_parent(count)
{
    std::iota(m_parent.begin(), m_parent.end(), 0u);
}

std::uint32_t UnionFind::find(std::uint32_t i)
{
    // Each step points i at its grandparent, so even a lookup writes to m_parent and must not run
    // concurrently.
    while (m_parent[i] != i)
        i = m_parent[i] = m_parent[m_parent[i]];
    return i;
}

bool UnionFind::unite(std::uint32_t a, std::uint32_t b)
{
    a = find(a);
    b = find(b);
    if (a == b)
        return false;
    // The smaller root wins, so a group's root is its lowest item.
    m_parent[std::max(a, b)] = std::min(a, b);
    return true;
}

std::vector<IndexPair> growGroups(const std::vector<IndexPair>& candidates,
                                  const std::function<bool(std::uint32_t, std::uint32_t)>& confirm, unsigned threads,
                                  UnionFind& groups, const std::atomic<bool>* cancelled)
{
    std::vector<IndexPair> kept;
    std::vector<IndexPair> open;
    std::vector<char> confirmed;
    for (std::size_t begin = 0; begin < candidates.size() && !(cancelled && cancelled->load()); begin += kBatch) {
        const std::size_t end = std::min(candidates.size(), begin + kBatch);
        open.clear();
        for (std::size_t c = begin; c < end; ++c)
            if (groups.find(candidates[c].first) != groups.find(candidates[c].second))
                open.push_back(candidates[c]);
        // One char per pair lets threads write neighbouring results without a race, which
        // vector<bool> would not.
        confirmed.assign(open.size(), 0);
        similarity::parallelFor(open.size(), threads, [&](std::size_t k) { confirmed[k] = confirm(open[k].first, open[k].second); });
        // unite checks again: with (0,1), (1,2), (0,2) confirmed in one batch, the third joins
        // nothing and is dropped.
        for (std::size_t k = 0; k < open.size(); ++k)
            if (confirmed[k] && groups.unite(open[k].first, open[k].second))
                kept.push_back(open[k]);
    }
    return kept;
}

Groups finishGroups(std::size_t count, std::vector<IndexPair> pairs, UnionFind& groups)
{
    std::sort(pairs.begin(), pairs.end());
    Groups result;
    result.pairs = std::move(pairs);
    result.groupOf.assign(count, -1);
    std::map<std::uint32_t, int> numberOfRoot;
    for (const auto& [i, j] : result.pairs)
        for (std::uint32_t item : {i, j}) {
            // The size is taken before insertion, so new roots get 0, 1, …; a known root keeps its
            // number.
            const auto [at, added] = numberOfRoot.emplace(groups.find(item), int(numberOfRoot.size()));
            result.groupOf[item] = at->second;
        }
    return result;
}

} // namespace DuplicateScan
