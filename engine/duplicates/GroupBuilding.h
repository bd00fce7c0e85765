// GroupBuilding: turning confirmed pairs of items into groups — the one union-find of the
// duplicate engine, the order in which candidates are confirmed, and the numbering of groups.
// Internal to engine/duplicates.
//
// Thread: any; UnionFind is used by one thread at a time.
#pragma once

#include <atomic>

#include "platform/similarity/HashPairSearch.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace DuplicateScan {

struct Groups;

class UnionFind {
public:
    explicit UnionFind(std::size_t count);
    std::uint32_t find(std::uint32_t i);
    // False when the two were in one group already. The smaller root leads.
    bool unite(std::uint32_t a, std::uint32_t b);

private:
    std::vector<std::uint32_t> m_parent;
};

// Takes the candidates in order; confirms (in parallel, a batch at a time) those whose two items
// are not yet in one group; every confirmed candidate that joins two groups is kept and returned.
// Stops after the batch during which `cancelled` is set (what it returns then is incomplete).
std::vector<similarity::IndexPair> growGroups(const std::vector<similarity::IndexPair>& candidates,
                                              const std::function<bool(std::uint32_t, std::uint32_t)>& confirm,
                                              unsigned threads, UnionFind& groups,
                                              const std::atomic<bool>* cancelled = nullptr);

// The groups of `count` items from the pairs that made them (see Groups).
Groups finishGroups(std::size_t count, std::vector<similarity::IndexPair> pairs, UnionFind& groups);

} // namespace DuplicateScan
