// CopySearch: the candidate copies among photos beyond the whole-picture hash search — copies
// turned or mirrored (a photo's turned hashes against the others' own hashes) and crops (its
// window hashes against the others' own hashes) — and the judgement of a candidate pair with
// every placement it was found at.
//
// Contract
// - findCopyCandidates: for each photo, at most kCopyCandidatesPerPhoto others, nearest hash
//   first; each candidate says which of `keys` found which, under which turn and window. The
//   caller leaves out pictures with little detail. Thread: any; spreads over `threads` threads.
// - With a CopySearchMemory, the search starts from what an earlier one found: the queries of
//   photos it knows are not asked again; only the few new photos are looked for among their
//   hits (when there are at most kMaxNewRemembered of them). A query whose hit is gone from the
//   photos is asked again. The candidates are those a search from scratch finds (but for ties
//   at the edge of a query's nearest few). `hits` then holds this search's, for the next one.
// - photosAreCopies: b a copy of a or a of b, trying the whole pictures both ways and then the
//   few starts the candidates gave whose own alignment cost is lowest (neighbouring windows
//   mostly find one placement). Thread: any; pure.
#pragma once

#include "platform/similarity/CopyMatch.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace similarity {

inline constexpr std::size_t kCopyCandidatesPerPhoto = 12;

struct CopyStart {
    int turn = 0;     // a turned by this (CopyKeys.h) …
    int window = -1;  // … then this window of it (−1: the whole) is where b lies
};

struct CopyCandidate {
    std::uint32_t a = 0, b = 0;
    CopyStart start;
    int distance = 0;
};

// One query's hit: the query (its turn, then window, as numbered in CopyStart order), how far,
// and the id of the photo whose own hash it found.
struct QueryHit {
    std::uint16_t query = 0;
    std::uint16_t distance = 0;
    std::uint64_t id = 0;
    friend bool operator==(const QueryHit&, const QueryHit&) = default;
};

inline constexpr std::size_t kMaxNewRemembered = 512;

struct CopySearchMemory {
    std::vector<std::uint64_t> ids;                            // per photo: unique, the same between searches
    std::vector<std::optional<std::vector<QueryHit>>> earlier; // per photo: its hits then, when known
    // out: this search's hits, photo by photo in order, on the calling thread (to be kept for
    // the next search; the search itself lets them go)
    std::function<void(std::size_t photo, std::span<const QueryHit> hits)> found;
    std::size_t queriesAsked = 0; // out: how many queries were asked
};

std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys> keys, int maxDistance, unsigned threads = 0,
                                              CopySearchMemory* memory = nullptr);
// The same, for keys held elsewhere (none copied).
std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys* const> keys, int maxDistance, unsigned threads = 0,
                                              CopySearchMemory* memory = nullptr);

struct PhotoPrint {
    const ImageFingerprint* print = nullptr;
    const CopyKeys* keys = nullptr;
};

// startsAB: where candidates found b in a; startsBA: where they found a in b.
bool photosAreCopies(const PhotoPrint& a, const PhotoPrint& b, std::span<const CopyStart> startsAB,
                     std::span<const CopyStart> startsBA, const LevelThresholds& thresholds);

} // namespace similarity
