#include "platform/similarity/CopySearch.h"

#include "platform/similarity/HashPairSearch.h"

#include <algorithm>
#include <array>
#include <optional>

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

bool confirmedFrom(const PhotoPrint& a, const PhotoPrint& b, const CopyStart& start, const LevelThresholds& thresholds)
{
    const ImageFingerprint turned = turnedPrint(*a.print, start.turn);
    const float aspect = turnedAspect(a.keys->aspect, start.turn);
    const Placement placement = start.window < 0 ? Placement{} : kCopyWindows[std::size_t(start.window)];
    return confirmsCopy(thresholds, compareCopy(turned, aspect, *b.print, b.keys->aspect, placement));
}

} // namespace

std::vector<CopyCandidate> findCopyCandidates(std::span<const CopyKeys> keys, int maxDistance, unsigned threads)
{
    std::vector<std::uint64_t> own(keys.size()), queries;
    queries.reserve(keys.size() * kQueriesPerPhoto);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        own[i] = keys[i].turned[0];
        queries.insert(queries.end(), keys[i].turned.begin() + 1, keys[i].turned.end());
        queries.insert(queries.end(), keys[i].windows.begin(), keys[i].windows.end());
    }
    std::vector<CopyCandidate> found;
    for (const auto& [q, j] : findNearestIndexed(own, queries, maxDistance, kPerQuery, threads)) {
        const std::uint32_t i = q / kQueriesPerPhoto;
        if (i != j)
            found.push_back({i, j, startOfQuery(int(q % kQueriesPerPhoto)), hammingDistance(queries[q], own[j])});
    }
    // Per photo, the nearest few.
    std::stable_sort(found.begin(), found.end(), [](const CopyCandidate& x, const CopyCandidate& y) {
        return x.a != y.a ? x.a < y.a : x.distance < y.distance;
    });
    std::vector<CopyCandidate> kept;
    std::size_t taken = 0;
    for (std::size_t c = 0; c < found.size(); ++c) {
        taken = (c > 0 && found[c].a == found[c - 1].a) ? taken + 1 : 0;
        if (taken < kCopyCandidatesPerPhoto)
            kept.push_back(found[c]);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CopyCandidate& x, const CopyCandidate& y) { return x.distance < y.distance; });
    return kept;
}

bool photosAreCopies(const PhotoPrint& a, const PhotoPrint& b, std::span<const CopyStart> startsAB,
                     std::span<const CopyStart> startsBA, const LevelThresholds& thresholds)
{
    if (confirmedFrom(a, b, {}, thresholds) || confirmedFrom(b, a, {}, thresholds))
        return true;
    // Neighbouring windows often find the same copy; each start's own cost tells which lie
    // nearest, and only the best few are searched from.
    std::vector<Try> tries;
    std::array<std::optional<ImageFingerprint>, 2 * kTurns> turned; // a's turns, then b's
    auto add = [&](const PhotoPrint& x, const PhotoPrint& y, std::span<const CopyStart> starts, bool aInB) {
        for (const CopyStart& start : starts) {
            if (start.turn == 0 && start.window < 0)
                continue;
            std::optional<ImageFingerprint>& print = turned[std::size_t((aInB ? kTurns : 0) + start.turn)];
            if (!print)
                print = turnedPrint(*x.print, start.turn);
            const Placement placement = start.window < 0 ? Placement{} : kCopyWindows[std::size_t(start.window)];
            tries.push_back({aInB, start, startCost(*print, turnedAspect(x.keys->aspect, start.turn), *y.print, y.keys->aspect, placement)});
        }
    };
    add(a, b, startsAB, false);
    add(b, a, startsBA, true);
    std::stable_sort(tries.begin(), tries.end(), [](const Try& x, const Try& y) { return x.cost < y.cost; });
    if (tries.size() > kSearchedStarts)
        tries.resize(kSearchedStarts);
    return std::any_of(tries.begin(), tries.end(), [&](const Try& t) {
        return t.aInB ? confirmedFrom(b, a, t.start, thresholds) : confirmedFrom(a, b, t.start, thresholds);
    });
}

} // namespace similarity
