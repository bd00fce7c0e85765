/*
 * Finds pairs of photos where one may be a turned, mirrored or cropped copy of the other, then
 * judges such a pair. For each photo, queryHits looks up its turned and window hashes among the
 * photos' own hashes, reusing remembered hits where it can. findCopyCandidates drops self-matches,
 * caps each photo's list and merges the lists by distance. photosAreCopies takes the starts those
 * candidates carry, tries the whole pictures first, and refines only the cheapest starts. A query
 * number encodes a turn or a window, and that one numbering links the hashes, the starts and the
 * remembered hits.
 */
#include "platform/similarity/CopySearch.h"

#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <unordered_map>

namespace similarity {
namespace {

// Turn 0 is not a query: its hash is the photo's own, the one being searched among.
constexpr int kQueriesPerPhoto = (kTurns - 1) + kCopyWindowCount;
// The photo itself can take one of these places, since a lookup does not leave it out.
constexpr std::size_t kPerQuery = 3;
constexpr std::size_t kSearchedStarts = 3; // per pair, beyond the whole pictures both ways

// Queries 0 … kTurns − 2 are turns 1 … kTurns − 1 of the whole picture; query kTurns − 1 is window
// 0 of the unturned one. No query combines a turn with a window. queryHash must follow the same
// numbering, and remembered hits rely on it between searches.
CopyStart startOfQuery(int query)
{
    if (query < kTurns - 1)
        return {query + 1, -1};
    return {0, query - (kTurns - 1)};
}

struct Try {
    bool aInB = false; // a placed in b (else b in a)
    CopyStart start;
    float cost = 0;
};

Placement placementOf(const CopyStart& start)
{
    return start.window < 0 ? Placement{} : kCopyWindows[std::size_t(start.window)];
}

// `query` counts across all photos (photo × kQueriesPerPhoto + the photo's own query number), so
// that product must fit 32 bits. The order of the fields is the sort order that the trimming in
// queryHits needs.
struct Hit {
    std::uint32_t query;
    int distance;
    std::uint32_t photo;
    auto operator<=>(const Hit&) const = default;
};

std::uint64_t queryHash(const CopyKeys& keys, std::size_t query)
{
    return query < kTurns - 1 ? keys.turned[query + 1] : keys.windows[query - (kTurns - 1)];
}

// Per photo, its queries' nearest kPerQuery photos (own hashes), ordered by query, then distance,
// then photo; with `memory`, starting from the earlier hits it holds. Each photo's list is built
// and trimmed on its own, so a large library never holds two copies of every hit.
std::vector<std::vector<Hit>> queryHits(std::span<const CopyKeys* const> keys, std::span<const std::uint64_t> own, int maxDistance,
                                        unsigned threads, CopySearchMemory* memory)
{
    const std::size_t count = own.size();
    // One char per query, not vector<bool>: the threads write neighbouring flags at once, and
    // packed bits would share a byte.
    std::vector<char> ask(count * kQueriesPerPhoto, 1);
    std::vector<std::vector<Hit>> hits(count);
    // Both lists must match the photos one to one; otherwise the memory is ignored and every query
    // is asked.
    if (memory && memory->ids.size() == count && memory->earlier.size() == count) {
        std::unordered_map<std::uint64_t, std::uint32_t> photoOf;
        photoOf.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            photoOf.emplace(memory->ids[i], i);
        std::vector<std::uint32_t> fresh;
        // Collected before the parallel loop, which resets the entries of `earlier` as it goes and
        // would make known photos look new.
        for (std::uint32_t i = 0; i < count; ++i)
            if (!memory->earlier[i])
                fresh.push_back(i);
        if (fresh.size() <= kMaxNewRemembered && fresh.size() < count) {
            // Known photos: their earlier hits stand, unless one is gone and others may have been
            // cut off behind it; then the query is asked again.
            parallelFor(count, threads, [&](std::size_t i) {
                if (!memory->earlier[i])
                    return;
                std::array<int, kQueriesPerPhoto> perQuery {};
                std::array<bool, kQueriesPerPhoto> lost {};
                std::vector<Hit>& kept = hits[i];
                kept.reserve(memory->earlier[i]->size());
                // Distances are taken over without a check against maxDistance, so the memory must
                // come from a search with the same limit and unchanged hashes.
                for (const QueryHit& hit : *memory->earlier[i]) {
                    if (hit.query >= kQueriesPerPhoto)
                        continue;
                    // Lost hits count too: the question below is whether the list was full then,
                    // not how much of it is left.
                    ++perQuery[hit.query];
                    const auto at = photoOf.find(hit.id);
                    if (at == photoOf.end())
                        lost[hit.query] = true;
                    else
                        kept.push_back({std::uint32_t(i * kQueriesPerPhoto + hit.query), hit.distance, at->second});
                }
                memory->earlier[i].reset(); // read once; a large library's hits take room
                // With three hits remembered and one gone, a fourth may have been cut off, so the
                // query is asked again. With two remembered and one gone, nothing had been cut off
                // and the remaining one stands.
                for (int q = 0; q < kQueriesPerPhoto; ++q)
                    ask[i * kQueriesPerPhoto + std::size_t(q)] = lost[std::size_t(q)] && perQuery[std::size_t(q)] >= int(kPerQuery);
                // A query asked again gets its whole list from the index, so its remembered hits
                // are dropped.
                std::erase_if(kept, [&](const Hit& hit) { return ask[hit.query]; });
                // … and the new photos may come nearer.
                for (int q = 0; q < kQueriesPerPhoto; ++q) {
                    const std::uint32_t query = std::uint32_t(i * kQueriesPerPhoto + std::size_t(q));
                    if (ask[query])
                        continue;
                    for (std::uint32_t f : fresh) {
                        const int distance = hammingDistance(queryHash(*keys[i], std::size_t(q)), own[f]);
                        if (distance <= maxDistance)
                            kept.push_back({query, distance, f});
                    }
                }
            });
        }
    }
    // A repeat search with nothing new asks nothing: the index is then not built.
    std::optional<NearestHashIndex> index;
    if (std::find(ask.begin(), ask.end(), 1) != ask.end())
        index.emplace(own, maxDistance, threads);
    std::atomic<std::size_t> asked {0};
    parallelFor(count, threads, [&](std::size_t i) {
        std::vector<Hit> list = std::move(hits[i]);
        std::vector<std::pair<int, std::uint32_t>> found;
        std::size_t askedHere = 0;
        for (std::size_t q = 0; q < kQueriesPerPhoto; ++q) {
            const std::uint32_t query = std::uint32_t(i * kQueriesPerPhoto + q);
            if (!ask[query])
                continue;
            ++askedHere;
            index->nearest(queryHash(*keys[i], q), kPerQuery, found);
            for (const auto& [distance, j] : found)
                list.push_back({query, distance, j});
        }
        // Added once per photo, to keep the threads off the shared counter within the loop over
        // queries.
        asked += askedHere;
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // Each query's nearest kPerQuery.
        std::size_t taken = 0, out = 0;
        for (std::size_t h = 0; h < list.size(); ++h) {
            // `taken` is the hit's rank within its query: five hits of one query get 0 … 4 and the
            // first three stay. Compacting in place is sound because `out` never passes `h`, so
            // list[h - 1] still holds its own hit when compared.
            taken = (h > 0 && list[h].query == list[h - 1].query) ? taken + 1 : 0;
            if (taken < kPerQuery)
                list[out++] = list[h];
        }
        list.resize(out);
        // Copied rather than moved back, so that the spare room of `list` goes with it.
        hits[i].assign(list.begin(), list.end());
    });
    if (memory)
        memory->queriesAsked = asked;
    return hits;
}

} // namespace

std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys* const> keys, int maxDistance, unsigned threads,
                                              CopySearchMemory* memory)
{
    std::vector<std::uint64_t> own(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        own[i] = keys[i]->turned[0];
    std::vector<std::vector<Hit>> hits = queryHits(keys, own, maxDistance, threads, memory);
    // Per photo, the nearest few; its hits are let go as they are read.
    std::vector<CopyCandidate> kept, photo;
    std::vector<QueryHit> found;
    for (std::uint32_t i = 0; i < hits.size(); ++i) {
        photo.clear();
        for (const Hit& hit : hits[i])
            if (hit.photo != i)
                photo.push_back({i, hit.photo, startOfQuery(int(hit.query % kQueriesPerPhoto)), hit.distance});
        // Stable, so at equal distance turns stay ahead of windows, as in query order.
        std::stable_sort(photo.begin(), photo.end(), [](const CopyCandidate& x, const CopyCandidate& y) { return x.distance < y.distance; });
        // The limit counts hits, not distinct photos: another photo found under two windows takes
        // two places.
        kept.insert(kept.end(), photo.begin(), photo.begin() + std::ptrdiff_t(std::min(photo.size(), kCopyCandidatesPerPhoto)));
        if (memory && memory->found) {
            found.clear();
            // Self-matches, left out of the candidates above, are passed on here: without them a
            // full list would look short next time, and a lost hit would not cause a new query.
            for (const Hit& hit : hits[i])
                found.push_back({std::uint16_t(hit.query % kQueriesPerPhoto), std::uint16_t(hit.distance),
                                 memory->ids.size() == hits.size() ? memory->ids[hit.photo] : hit.photo});
            // The span views a buffer that is refilled for the next photo, so the callback must
            // copy what it keeps.
            memory->found(i, found);
        }
        std::vector<Hit>().swap(hits[i]); // (assigning {} would keep the room)
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CopyCandidate& x, const CopyCandidate& y) { return x.distance < y.distance; });
    return kept;
}

std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys> keys, int maxDistance, unsigned threads,
                                              CopySearchMemory* memory)
{
    std::vector<const CopyKeys*> pointers(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        pointers[i] = &keys[i];
    return findCopyCandidates(pointers, maxDistance, threads, memory);
}

bool photosAreCopies(const PhotoPrint& a, const PhotoPrint& b, std::span<const CopyStart> startsAB,
                     std::span<const CopyStart> startsBA, const LevelThresholds& thresholds)
{
    // An empty start places the whole picture, unturned. Both directions are tried because either
    // may be the crop; a hit here saves turning any grids.
    if (judgedCopy(thresholds, *a.print, a.keys->aspect, *b.print, b.keys->aspect, {})
        || judgedCopy(thresholds, *b.print, b.keys->aspect, *a.print, a.keys->aspect, {}))
        return true;
    // Neighbouring windows often find the same copy; each start's own cost tells which lie
    // nearest, and only the best few are searched from.
    std::vector<Try> tries;
    // Filled on first use, as several windows share turn 0 and the final judgement needs the same
    // prints again. The array does not move its elements, so the references turnedOf returns stay
    // valid.
    std::array<std::optional<ImageFingerprint>, 2 * kTurns> turned; // a's turns, then b's
    auto turnedOf = [&](const PhotoPrint& x, bool aInB, int turn) -> const ImageFingerprint& {
        std::optional<ImageFingerprint>& print = turned[std::size_t((aInB ? kTurns : 0) + turn)];
        if (!print)
            print = turnedGrids(*x.print, turn);
        return *print;
    };
    // x is the picture that is turned and holds the window; y is placed in it.
    auto add = [&](const PhotoPrint& x, const PhotoPrint& y, std::span<const CopyStart> starts, bool aInB) {
        for (const CopyStart& start : starts) {
            // The unturned whole was already judged above, both ways.
            if (start.turn == 0 && start.window < 0)
                continue;
            tries.push_back({aInB, start, startCost(turnedOf(x, aInB, start.turn), turnedAspect(x.keys->aspect, start.turn), *y.print,
                                                    y.keys->aspect, placementOf(start))});
        }
    };
    add(a, b, startsAB, false);
    add(b, a, startsBA, true);
    std::stable_sort(tries.begin(), tries.end(), [](const Try& x, const Try& y) { return x.cost < y.cost; });
    if (tries.size() > kSearchedStarts)
        tries.resize(kSearchedStarts);
    // Stops at the first start that is confirmed; with no starts left the answer is false. The
    // roles of x and y are restored from aInB, and the known cost is passed on so that it is not
    // computed twice.
    return std::any_of(tries.begin(), tries.end(), [&](const Try& t) {
        const PhotoPrint& x = t.aInB ? b : a;
        const PhotoPrint& y = t.aInB ? a : b;
        return judgedCopy(thresholds, turnedOf(x, t.aInB, t.start.turn), turnedAspect(x.keys->aspect, t.start.turn), *y.print,
                          y.keys->aspect, placementOf(t.start), t.cost);
    });
}

} // namespace similarity
