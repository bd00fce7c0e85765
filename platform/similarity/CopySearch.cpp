#include "platform/similarity/CopySearch.h"

#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace similarity {
namespace {

constexpr int kQueriesPerPhoto = (kTurns - 1) + kCopyWindowCount;
constexpr std::size_t kPerQuery = 3;
constexpr std::size_t kSearchedStarts = 3; // per pair, beyond the whole pictures both ways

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

struct Hit {
    std::uint32_t query;
    int distance;
    std::uint32_t photo;
    auto operator<=>(const Hit&) const = default;
};

// Every query's nearest kPerQuery photos (own hashes), ordered by query, then distance, then photo;
// with `memory`, starting from the earlier hits it holds.
std::vector<Hit> queryHits(std::span<const std::uint64_t> own, std::span<const std::uint64_t> queries, int maxDistance,
                           unsigned threads, CopySearchMemory* memory)
{
    const std::size_t count = own.size();
    std::vector<char> ask(queries.size(), 1);
    std::vector<Hit> hits;
    if (memory && memory->ids.size() == count && memory->earlier.size() == count) {
        std::unordered_map<std::uint64_t, std::uint32_t> photoOf;
        photoOf.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            photoOf.emplace(memory->ids[i], i);
        std::vector<std::uint32_t> fresh;
        for (std::uint32_t i = 0; i < count; ++i)
            if (!memory->earlier[i])
                fresh.push_back(i);
        if (fresh.size() <= kMaxNewRemembered && fresh.size() < count) {
            // Known photos: their earlier hits stand, unless one is gone and others may have been
            // cut off behind it; then the query is asked again.
            std::vector<std::vector<Hit>> kept(count);
            parallelFor(count, threads, [&](std::size_t i) {
                if (!memory->earlier[i])
                    return;
                std::array<int, kQueriesPerPhoto> perQuery {};
                std::array<bool, kQueriesPerPhoto> lost {};
                kept[i].reserve(memory->earlier[i]->size());
                for (const QueryHit& hit : *memory->earlier[i]) {
                    if (hit.query >= kQueriesPerPhoto)
                        continue;
                    ++perQuery[hit.query];
                    const auto at = photoOf.find(hit.id);
                    if (at == photoOf.end())
                        lost[hit.query] = true;
                    else
                        kept[i].push_back({std::uint32_t(i * kQueriesPerPhoto + hit.query), hit.distance, at->second});
                }
                memory->earlier[i].reset(); // read once; a large library's hits take room
                for (int q = 0; q < kQueriesPerPhoto; ++q)
                    ask[i * kQueriesPerPhoto + std::size_t(q)] = lost[std::size_t(q)] && perQuery[std::size_t(q)] >= int(kPerQuery);
                std::erase_if(kept[i], [&](const Hit& hit) { return ask[hit.query]; });
                // … and the new photos may come nearer.
                for (int q = 0; q < kQueriesPerPhoto; ++q) {
                    const std::uint32_t query = std::uint32_t(i * kQueriesPerPhoto + std::size_t(q));
                    if (ask[query])
                        continue;
                    for (std::uint32_t f : fresh) {
                        const int distance = hammingDistance(queries[query], own[f]);
                        if (distance <= maxDistance)
                            kept[i].push_back({query, distance, f});
                    }
                }
            });
            std::size_t total = 0;
            for (const auto& list : kept)
                total += list.size();
            hits.reserve(total);
            for (auto& list : kept) {
                hits.insert(hits.end(), list.begin(), list.end());
                list = {};
            }
        }
    }
    std::vector<std::uint32_t> asked;
    for (std::uint32_t q = 0; q < queries.size(); ++q)
        if (ask[q])
            asked.push_back(q);
    std::vector<std::uint64_t> askedHashes(asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k)
        askedHashes[k] = queries[asked[k]];
    for (const auto& [k, j] : findNearestIndexed(own, askedHashes, maxDistance, kPerQuery, threads))
        hits.push_back({asked[k], hammingDistance(askedHashes[k], own[j]), j});
    if (memory)
        memory->queriesAsked = asked.size();

    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    // Each query's nearest kPerQuery, in place.
    std::size_t taken = 0, out = 0;
    for (std::size_t h = 0; h < hits.size(); ++h) {
        taken = (h > 0 && hits[h].query == hits[h - 1].query) ? taken + 1 : 0;
        if (taken < kPerQuery)
            hits[out++] = hits[h];
    }
    hits.resize(out);
    hits.shrink_to_fit();
    std::vector<Hit>& nearest = hits;
    if (memory) {
        memory->hits.assign(count, {});
        std::vector<std::uint32_t> perPhoto(count, 0);
        for (const Hit& hit : nearest)
            ++perPhoto[hit.query / kQueriesPerPhoto];
        for (std::size_t i = 0; i < count; ++i)
            memory->hits[i].reserve(perPhoto[i]);
        for (const Hit& hit : nearest)
            memory->hits[hit.query / kQueriesPerPhoto].push_back(
                {std::uint16_t(hit.query % kQueriesPerPhoto), std::uint16_t(hit.distance), memory->ids.size() == count ? memory->ids[hit.photo] : hit.photo});
    }
    return nearest;
}

} // namespace

std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys> keys, int maxDistance, unsigned threads,
                                              CopySearchMemory* memory)
{
    std::vector<std::uint64_t> own(keys.size()), queries;
    queries.reserve(keys.size() * kQueriesPerPhoto);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        own[i] = keys[i].turned[0];
        queries.insert(queries.end(), keys[i].turned.begin() + 1, keys[i].turned.end());
        queries.insert(queries.end(), keys[i].windows.begin(), keys[i].windows.end());
    }
    // Per photo (its queries' hits lie together), the nearest few.
    const std::vector<Hit> hits = queryHits(own, queries, maxDistance, threads, memory);
    std::vector<CopyCandidate> kept, photo;
    for (std::size_t h = 0; h < hits.size();) {
        const std::uint32_t i = hits[h].query / kQueriesPerPhoto;
        photo.clear();
        for (; h < hits.size() && hits[h].query / kQueriesPerPhoto == i; ++h)
            if (hits[h].photo != i)
                photo.push_back({i, hits[h].photo, startOfQuery(int(hits[h].query % kQueriesPerPhoto)), hits[h].distance});
        std::stable_sort(photo.begin(), photo.end(), [](const CopyCandidate& x, const CopyCandidate& y) { return x.distance < y.distance; });
        kept.insert(kept.end(), photo.begin(), photo.begin() + std::ptrdiff_t(std::min(photo.size(), kCopyCandidatesPerPhoto)));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CopyCandidate& x, const CopyCandidate& y) { return x.distance < y.distance; });
    return kept;
}

bool photosAreCopies(const PhotoPrint& a, const PhotoPrint& b, std::span<const CopyStart> startsAB,
                     std::span<const CopyStart> startsBA, const LevelThresholds& thresholds)
{
    if (judgedCopy(thresholds, *a.print, a.keys->aspect, *b.print, b.keys->aspect, {})
        || judgedCopy(thresholds, *b.print, b.keys->aspect, *a.print, a.keys->aspect, {}))
        return true;
    // Neighbouring windows often find the same copy; each start's own cost tells which lie
    // nearest, and only the best few are searched from.
    std::vector<Try> tries;
    std::array<std::optional<ImageFingerprint>, 2 * kTurns> turned; // a's turns, then b's
    auto turnedOf = [&](const PhotoPrint& x, bool aInB, int turn) -> const ImageFingerprint& {
        std::optional<ImageFingerprint>& print = turned[std::size_t((aInB ? kTurns : 0) + turn)];
        if (!print)
            print = turnedGrids(*x.print, turn);
        return *print;
    };
    auto add = [&](const PhotoPrint& x, const PhotoPrint& y, std::span<const CopyStart> starts, bool aInB) {
        for (const CopyStart& start : starts) {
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
    return std::any_of(tries.begin(), tries.end(), [&](const Try& t) {
        const PhotoPrint& x = t.aInB ? b : a;
        const PhotoPrint& y = t.aInB ? a : b;
        return judgedCopy(thresholds, turnedOf(x, t.aInB, t.start.turn), turnedAspect(x.keys->aspect, t.start.turn), *y.print,
                          y.keys->aspect, placementOf(t.start), t.cost);
    });
}

} // namespace similarity
