/*
 * Sorts photos into groups of copies from their fingerprints. PhotoPrints keeps a brief for each
 * photo and fetches the frames it does not hold when they are first asked for. groupPhotos splits
 * the readable photos by their briefs: those with little detail are matched by exact pixels, the
 * others by two candidate searches whose pairs a confirm step judges. Both paths join photos in
 * one UnionFind, and finishGroups builds the result from it and the kept pairs.
 */
#include "DuplicateGrouping.h"

#include "GroupBuilding.h"
#include "ScanMemory.h"
#include "platform/similarity/CopySearch.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace DuplicateScan {

using similarity::ImageFingerprint;
using similarity::IndexPair;
using similarity::LevelThresholds;

namespace {

// Below these standard deviations (0–255 units) a picture has almost no detail.
constexpr double kLittleLumaDeviation = 4.0;
constexpr double kLittleChromaDeviation = 3.0;
// Takes the root of the mean square less the squared mean. Values 10 and 14 give a sum of 24 and
// squares of 296, so 148 − 144 = 4 and the deviation is 2.
double deviation(std::span<const std::uint8_t> grid)
{
    // Whole-number sums: exact, and quick to add up.
    std::uint64_t sum = 0, squares = 0;
    for (std::uint8_t v : grid) {
        sum += v;
        squares += std::uint32_t(v) * v;
    }
    const double n = double(grid.size());
    const double mean = double(sum) / n;
    // Rounding can leave a difference slightly below zero for an even grid; the max keeps sqrt
    // from returning NaN.
    return std::sqrt(std::max(0.0, double(squares) / n - mean * mean));
}

// An unknown size counts as a match, so only two known shapes can rule a pair out. Taking the
// larger of the ratio and its inverse makes the order of a and b irrelevant: 4000 × 3000 against
// 3000 × 4000 gives about 1.78 either way.
bool sameAspect(QSize a, QSize b)
{
    if (a.isEmpty() || b.isEmpty())
        return true;
    const double ratio = (double(a.width()) / a.height()) / (double(b.width()) / b.height());
    return std::max(ratio, 1 / ratio) <= kMaxAspectRatio;
}

} // namespace

// Turns the photo-to-group table round; a negative number means no group. Members come out in
// ascending order: {0, -1, 1, 0} gives {0, 3} and {2}.
std::vector<std::vector<std::uint32_t>> membersOfGroups(const Groups& groups)
{
    std::vector<std::vector<std::uint32_t>> members;
    for (std::uint32_t i = 0; i < groups.groupOf.size(); ++i) {
        const int group = groups.groupOf[i];
        if (group < 0)
            continue;
        if (std::size_t(group) >= members.size())
            members.resize(std::size_t(group) + 1);
        members[std::size_t(group)].push_back(i);
    }
    return members;
}

// The flat flag decides alone. Otherwise all three planes must be nearly even, so a picture of
// constant brightness with strong colour changes still counts as detailed.
bool hasLittleDetail(bool flat, std::span<const std::uint8_t> detail, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr)
{
    return flat
        || (deviation(detail) < kLittleLumaDeviation && deviation(cb) < kLittleChromaDeviation && deviation(cr) < kLittleChromaDeviation);
}

bool hasLittleDetail(const ImageFingerprint& print)
{
    return hasLittleDetail(print.flat, print.detail, print.cb, print.cr);
}

PhotoPrints::Brief briefOf(const MediaFingerprint& print)
{
    PhotoPrints::Brief brief;
    brief.readable = !print.frames.empty();
    if (brief.readable) {
        brief.little = hasLittleDetail(print.frames.front());
        brief.dctHash = print.frames.front().dctHash;
    }
    brief.copyKeys = print.copyKeys;
    return brief;
}

PhotoPrints::PhotoPrints(std::vector<MediaFingerprint> prints)
    : PhotoPrints(std::move(prints), {}, {})
{
}

// Members are initialised in the order the class declares them, so m_briefs has to be declared
// before m_prints, which empties prints, and m_held and m_fetches after it.
PhotoPrints::PhotoPrints(std::vector<MediaFingerprint> prints, std::vector<std::optional<Brief>> briefs, Fetch fetch)
    : m_briefs(prints.size())
    , m_prints(std::move(prints))
    , m_held(m_prints.size(), 1)
    , m_fetches(std::make_unique<std::once_flag[]>(m_prints.size()))
    , m_fetch(std::move(fetch))
{
    for (std::size_t i = 0; i < m_prints.size(); ++i) {
        // A print is dropped only when its brief is supplied and a fetch exists to get the frames
        // back; otherwise it stays held and its brief is worked out here.
        if (i < briefs.size() && briefs[i] && m_fetch) {
            m_briefs[i] = std::move(*briefs[i]);
            m_held[i] = 0;
            m_prints[i] = {};
        } else {
            m_briefs[i] = briefOf(m_prints[i]);
        }
    }
}

// Threads asking for the same photo wait for a single fetch. A fetch that returns no frames is not
// repeated and gives null from then on, while one that throws leaves the flag unset, so the next
// call tries again.
const ImageFingerprint* PhotoPrints::frame(std::size_t photo) const
{
    if (!m_held[photo])
        std::call_once(m_fetches[photo], [&] {
            m_prints[photo].frames = m_fetch(photo).frames;
            m_fetched.fetch_add(1, std::memory_order_relaxed);
        });
    const std::vector<ImageFingerprint>& frames = m_prints[photo].frames;
    return frames.empty() ? nullptr : &frames.front();
}

// The cheap tests come first, so the full comparison runs only for pairs that pass them. A
// distance or brightness difference equal to its limit still passes.
bool picturesMatch(const ImageFingerprint& a, const ImageFingerprint& b, const LevelThresholds& thresholds)
{
    if (hasLittleDetail(a) || hasLittleDetail(b))
        return false;
    if (similarity::hammingDistance(a.dctHash, b.dctHash) > thresholds.maxHashDistance)
        return false;
    if (std::abs(a.meanLuma - b.meanLuma) > thresholds.maxBrightnessDifference)
        return false;
    return similarity::confirms(thresholds, similarity::compareFingerprints(a, b));
}

Groups groupPhotos(const PhotoPrints& prints, std::span<const QSize> sizes,
                   const LevelThresholds& thresholds, unsigned threads, ScanMemory* memory,
                   const std::atomic<bool>* cancelled)
{
    const std::size_t count = prints.size();
    UnionFind groups(count);
    std::vector<IndexPair> kept;

    // Little detail: the same pixel size and the same reduced image, exactly.
    std::map<std::string, std::uint32_t> firstWithPixels;
    // detailed and hashes grow together, so the search's position k means photo detailed[k]. With
    // detailed = {1, 2, 4}, a found pair (0, 2) becomes photos (1, 4).
    std::vector<std::uint32_t> detailed;
    std::vector<std::uint64_t> hashes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PhotoPrints::Brief& brief = prints.brief(i);
        if (!brief.readable)
            continue;
        if (!brief.little) {
            detailed.push_back(i);
            hashes.push_back(brief.dctHash);
            continue;
        }
        const ImageFingerprint* frame = prints.frame(i);
        if (frame == nullptr)
            continue;
        const ImageFingerprint& print = *frame;
        // A missing size becomes Qt's invalid −1 × −1, so such photos can only match others with
        // that same size.
        const QSize size = i < sizes.size() ? sizes[i] : QSize();
        std::string key = std::to_string(size.width()) + "x" + std::to_string(size.height()) + ":";
        key.append(reinterpret_cast<const char*>(print.detail.data()), print.detail.size());
        key.append(reinterpret_cast<const char*>(print.cb.data()), print.cb.size());
        key.append(reinterpret_cast<const char*>(print.cr.data()), print.cr.size());
        // emplace leaves an existing entry alone, so the first photo stays the anchor: equal
        // photos 2, 5 and 9 give the pairs (2, 5) and (2, 9).
        const auto [at, added] = firstWithPixels.emplace(std::move(key), i);
        if (!added && groups.unite(at->second, i))
            kept.emplace_back(at->second, i);
    }

    std::vector<IndexPair> candidates = similarity::findNearestHashPairs(hashes, thresholds.maxHashDistance, kCandidatesPerItem, threads);
    for (IndexPair& pair : candidates)
        pair = {detailed[pair.first], detailed[pair.second]};
    // Turned, mirrored and cropped copies: candidates from the copy keys, after the whole-picture
    // ones, each pair once with every placement it was found at.
    std::vector<const similarity::CopyKeys*> keys;
    std::vector<std::uint32_t> keyed;
    for (std::uint32_t i : detailed)
        if (prints.brief(i).copyKeys) {
            keys.push_back(&*prints.brief(i).copyKeys);
            keyed.push_back(i);
        }
    // (finder, found) → the starts it was found at
    std::unordered_map<std::uint64_t, std::vector<similarity::CopyStart>> startsOf;
    // The finder fills the upper 32 bits, so (1, 2) and (2, 1) have different keys and each
    // direction keeps its own starts.
    auto pairKey = [](std::uint32_t finder, std::uint32_t found) { return std::uint64_t(finder) << 32 | found; };
    std::vector<similarity::CopyCandidate> copyCandidates;
    {
        // The search's hits are kept at once, and not held while pairs are judged.
        similarity::CopySearchMemory search = memory ? memory->searchMemory(keyed) : similarity::CopySearchMemory {};
        copyCandidates = similarity::findCopyCandidates(keys, thresholds.maxHashDistance, threads, memory ? &search : nullptr);
        if (memory)
            memory->keepSearch(search);
    }
    // A pair both searches found is judged once (with its starts): the verdict is the same.
    std::unordered_set<std::uint64_t> wholeCandidates;
    wholeCandidates.reserve(candidates.size());
    // The lookup below puts the smaller number first, so these pairs need that order too; detailed
    // is ascending, so translating them kept the order the search gave.
    for (const auto& [i, j] : candidates)
        wholeCandidates.insert(pairKey(i, j));
    startsOf.reserve(copyCandidates.size());
    for (const similarity::CopyCandidate& c : copyCandidates) {
        const std::uint32_t a = keyed[c.a], b = keyed[c.b];
        auto& starts = startsOf[pairKey(a, b)];
        // The test must precede the push_back, because empty starts mark the first hit in this
        // direction. Hits (3, 7), (3, 7), (7, 3) add one candidate, with two starts one way and
        // one the other.
        if (starts.empty() && startsOf.count(pairKey(b, a)) == 0 && wholeCandidates.count(pairKey(std::min(a, b), std::max(a, b))) == 0)
            candidates.emplace_back(std::min(a, b), std::max(a, b));
        starts.push_back(c.start);
    }
    auto confirm = [&](std::uint32_t i, std::uint32_t j) {
        const PhotoPrints::Brief& briefA = prints.brief(i);
        const PhotoPrints::Brief& briefB = prints.brief(j);
        // Without copy keys on both sides only whole pictures can be compared, so differing shapes
        // are rejected before any frame is fetched.
        if (!briefA.copyKeys || !briefB.copyKeys) {
            const QSize sa = i < sizes.size() ? sizes[i] : QSize();
            const QSize sb = j < sizes.size() ? sizes[j] : QSize();
            if (!sameAspect(sa, sb))
                return false;
            const ImageFingerprint* a = prints.frame(i);
            const ImageFingerprint* b = prints.frame(j);
            return a && b && picturesMatch(*a, *b, thresholds);
        }
        if (briefA.little || briefB.little)
            return false;
        static const std::vector<similarity::CopyStart> none;
        // growGroups is given a thread count, so confirm may run concurrently; find, unlike
        // operator[], never inserts into the shared map.
        const auto ij = startsOf.find(pairKey(i, j)), ji = startsOf.find(pairKey(j, i));
        const std::span<const similarity::CopyStart> startsIJ = ij == startsOf.end() ? none : ij->second;
        const std::span<const similarity::CopyStart> startsJI = ji == startsOf.end() ? none : ji->second;
        // The grids are fetched only when no verdict is kept; a pair whose grids could not be
        // had is no copy this time, and nothing is kept of it.
        const ScanMemory::Asked asked = memory ? memory->verdict(i, j, startsIJ, startsJI) : ScanMemory::Asked {};
        if (asked.verdict)
            return *asked.verdict;
        const ImageFingerprint* a = prints.frame(i);
        const ImageFingerprint* b = prints.frame(j);
        if (!a || !b)
            return false;
        const bool same = similarity::photosAreCopies({a, &*briefA.copyKeys}, {b, &*briefB.copyKeys}, startsIJ, startsJI, thresholds);
        if (memory)
            memory->remember(asked.key, same);
        return same;
    };
    // groups already holds the little-detail unions, and kept their pairs, so the confirmed pairs
    // are added to both rather than replacing them.
    std::vector<IndexPair> confirmed = growGroups(candidates, confirm, threads, groups, cancelled);
    kept.insert(kept.end(), confirmed.begin(), confirmed.end());
    return finishGroups(count, std::move(kept), groups);
}

} // namespace DuplicateScan
