#include "DuplicateGrouping.h"

#include "platform/similarity/CopySearch.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>

namespace DuplicateScan {

using similarity::ImageFingerprint;
using similarity::IndexPair;
using similarity::LevelThresholds;

namespace {

// Below these standard deviations (0–255 units) a picture has almost no detail.
constexpr double kLittleLumaDeviation = 4.0;
constexpr double kLittleChromaDeviation = 3.0;
// Two frames with little detail have the same colour within these (0–255 units).
constexpr float kSameColourLuma = 8.f;
constexpr float kSameColourChroma = 6.f;
// Candidates confirmed together between two looks at the groups.
constexpr std::size_t kBatch = 256;

template <std::size_t N>
double deviation(const std::array<std::uint8_t, N>& grid)
{
    double sum = 0, squares = 0;
    for (std::uint8_t v : grid) {
        sum += v;
        squares += double(v) * v;
    }
    const double mean = sum / N;
    return std::sqrt(std::max(0.0, squares / N - mean * mean));
}

template <std::size_t N>
float meanOf(const std::array<std::uint8_t, N>& grid)
{
    return float(std::accumulate(grid.begin(), grid.end(), 0.0) / N);
}

bool sameColour(const ImageFingerprint& a, const ImageFingerprint& b)
{
    return std::abs(a.meanLuma - b.meanLuma) <= kSameColourLuma && std::abs(meanOf(a.cb) - meanOf(b.cb)) <= kSameColourChroma
        && std::abs(meanOf(a.cr) - meanOf(b.cr)) <= kSameColourChroma;
}

bool sameAspect(QSize a, QSize b)
{
    if (a.isEmpty() || b.isEmpty())
        return true;
    const double ratio = (double(a.width()) / a.height()) / (double(b.width()) / b.height());
    return std::max(ratio, 1 / ratio) <= kMaxAspectRatio;
}

class UnionFind {
public:
    explicit UnionFind(std::size_t count)
        : m_parent(count)
    {
        std::iota(m_parent.begin(), m_parent.end(), 0u);
    }
    std::uint32_t find(std::uint32_t i)
    {
        while (m_parent[i] != i)
            i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    bool unite(std::uint32_t a, std::uint32_t b)
    {
        a = find(a);
        b = find(b);
        if (a == b)
            return false;
        m_parent[std::max(a, b)] = std::min(a, b);
        return true;
    }

private:
    std::vector<std::uint32_t> m_parent;
};

// Takes the candidates in order; confirms (in parallel, a batch at a time) those whose two items
// are not yet in one group; every confirmed candidate that joins two groups is kept.
std::vector<IndexPair> growGroups(const std::vector<IndexPair>& candidates,
                                  const std::function<bool(std::uint32_t, std::uint32_t)>& confirm, unsigned threads,
                                  UnionFind& groups)
{
    std::vector<IndexPair> kept;
    std::vector<IndexPair> open;
    std::vector<char> confirmed;
    for (std::size_t begin = 0; begin < candidates.size(); begin += kBatch) {
        const std::size_t end = std::min(candidates.size(), begin + kBatch);
        open.clear();
        for (std::size_t c = begin; c < end; ++c)
            if (groups.find(candidates[c].first) != groups.find(candidates[c].second))
                open.push_back(candidates[c]);
        confirmed.assign(open.size(), 0);
        similarity::parallelFor(open.size(), threads, [&](std::size_t k) { confirmed[k] = confirm(open[k].first, open[k].second); });
        for (std::size_t k = 0; k < open.size(); ++k)
            if (confirmed[k] && groups.unite(open[k].first, open[k].second))
                kept.push_back(open[k]);
    }
    return kept;
}

Groups finish(std::size_t count, std::vector<IndexPair> pairs, UnionFind& groups)
{
    std::sort(pairs.begin(), pairs.end());
    Groups result {std::move(pairs), std::vector<int>(count, -1)};
    std::map<std::uint32_t, int> numberOfRoot;
    for (const auto& [i, j] : result.pairs)
        for (std::uint32_t item : {i, j}) {
            const auto [at, added] = numberOfRoot.emplace(groups.find(item), int(numberOfRoot.size()));
            result.groupOf[item] = at->second;
        }
    return result;
}

// Share `share` of `total`, as a count that must be reached.
std::size_t atLeast(double share, std::size_t total)
{
    return std::size_t(std::ceil(share * double(total) - 1e-9));
}

// From S to L (see the header): do most of S's frames find a match in L?
bool framesFound(const MediaFingerprint& s, const MediaFingerprint& l, const LevelThresholds& thresholds)
{
    std::size_t detailed = 0, detailedMatched = 0, matched = 0;
    for (const ImageFingerprint& frame : s.frames) {
        const bool little = hasLittleDetail(frame);
        detailed += little ? 0 : 1;
        bool found = false;
        for (const ImageFingerprint& other : l.frames) {
            if (little != hasLittleDetail(other))
                continue;
            found = little ? sameColour(frame, other) : picturesMatch(frame, other, thresholds);
            if (found)
                break;
        }
        if (found) {
            ++matched;
            detailedMatched += little ? 0 : 1;
        }
    }
    return detailedMatched >= 1 && detailedMatched >= atLeast(kMajority, detailed) && matched >= atLeast(kMajority, s.frames.size());
}

} // namespace

bool hasLittleDetail(const ImageFingerprint& print)
{
    return print.flat
        || (deviation(print.detail) < kLittleLumaDeviation && deviation(print.cb) < kLittleChromaDeviation
            && deviation(print.cr) < kLittleChromaDeviation);
}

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

bool videosMatch(const MediaFingerprint& a, const MediaFingerprint& b, const LevelThresholds& thresholds)
{
    if (a.frames.empty() || b.frames.empty())
        return false;
    if (a.frames.size() < b.frames.size())
        return framesFound(a, b, thresholds);
    if (b.frames.size() < a.frames.size())
        return framesFound(b, a, thresholds);
    return framesFound(a, b, thresholds) && framesFound(b, a, thresholds);
}

Groups groupPhotos(std::span<const MediaFingerprint> prints, std::span<const QSize> sizes,
                   const LevelThresholds& thresholds, unsigned threads)
{
    const std::size_t count = prints.size();
    UnionFind groups(count);
    std::vector<IndexPair> kept;

    // Little detail: the same pixel size and the same reduced image, exactly.
    std::map<std::string, std::uint32_t> firstWithPixels;
    std::vector<std::uint32_t> detailed;
    std::vector<std::uint64_t> hashes;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (prints[i].frames.empty())
            continue;
        const ImageFingerprint& print = prints[i].frames.front();
        if (!hasLittleDetail(print)) {
            detailed.push_back(i);
            hashes.push_back(print.dctHash);
            continue;
        }
        const QSize size = i < sizes.size() ? sizes[i] : QSize();
        std::string key = std::to_string(size.width()) + "x" + std::to_string(size.height()) + ":";
        key.append(reinterpret_cast<const char*>(print.detail.data()), print.detail.size());
        key.append(reinterpret_cast<const char*>(print.cb.data()), print.cb.size());
        key.append(reinterpret_cast<const char*>(print.cr.data()), print.cr.size());
        const auto [at, added] = firstWithPixels.emplace(std::move(key), i);
        if (!added && groups.unite(at->second, i))
            kept.emplace_back(at->second, i);
    }

    std::vector<IndexPair> candidates = similarity::findNearestHashPairs(hashes, thresholds.maxHashDistance, kCandidatesPerItem, threads);
    for (IndexPair& pair : candidates)
        pair = {detailed[pair.first], detailed[pair.second]};
    // Turned, mirrored and cropped copies: candidates from the copy keys, after the whole-picture
    // ones, each pair once with every placement it was found at.
    std::vector<similarity::CopyKeys> keys;
    std::vector<std::uint32_t> keyed;
    for (std::uint32_t i : detailed)
        if (prints[i].copyKeys) {
            keys.push_back(*prints[i].copyKeys);
            keyed.push_back(i);
        }
    std::map<IndexPair, std::vector<similarity::CopyStart>> startsOf; // (finder, found)
    for (const similarity::CopyCandidate& c : similarity::findCopyCandidates(keys, thresholds.maxHashDistance, threads)) {
        const std::uint32_t a = keyed[c.a], b = keyed[c.b];
        auto& starts = startsOf[{a, b}];
        if (starts.empty() && startsOf.count({b, a}) == 0)
            candidates.emplace_back(std::min(a, b), std::max(a, b));
        starts.push_back(c.start);
    }
    auto confirm = [&](std::uint32_t i, std::uint32_t j) {
        const ImageFingerprint& a = prints[i].frames.front();
        const ImageFingerprint& b = prints[j].frames.front();
        if (!prints[i].copyKeys || !prints[j].copyKeys) {
            const QSize sa = i < sizes.size() ? sizes[i] : QSize();
            const QSize sb = j < sizes.size() ? sizes[j] : QSize();
            return sameAspect(sa, sb) && picturesMatch(a, b, thresholds);
        }
        if (hasLittleDetail(a) || hasLittleDetail(b))
            return false;
        static const std::vector<similarity::CopyStart> none;
        const auto ij = startsOf.find({i, j}), ji = startsOf.find({j, i});
        return similarity::photosAreCopies({&a, &*prints[i].copyKeys}, {&b, &*prints[j].copyKeys},
                                           ij == startsOf.end() ? none : ij->second, ji == startsOf.end() ? none : ji->second,
                                           thresholds);
    };
    std::vector<IndexPair> confirmed = growGroups(candidates, confirm, threads, groups);
    kept.insert(kept.end(), confirmed.begin(), confirmed.end());
    return finish(count, std::move(kept), groups);
}

Groups groupVideos(std::span<const MediaFingerprint> prints, const LevelThresholds& thresholds, unsigned threads)
{
    const std::size_t count = prints.size();
    std::vector<std::uint32_t> owner;
    std::vector<std::uint64_t> hashes;
    for (std::uint32_t i = 0; i < count; ++i)
        for (const ImageFingerprint& frame : prints[i].frames)
            if (!hasLittleDetail(frame)) {
                owner.push_back(i);
                hashes.push_back(frame.dctHash);
            }
    std::vector<IndexPair> candidates;
    for (const auto& [f, g] : similarity::findNearestHashPairs(hashes, thresholds.maxHashDistance, kCandidatesPerItem, threads))
        if (owner[f] != owner[g])
            candidates.emplace_back(std::min(owner[f], owner[g]), std::max(owner[f], owner[g]));
    // Nearest frames first, each pair of videos once.
    std::vector<IndexPair> unique;
    std::set<IndexPair> seen;
    for (const IndexPair& pair : candidates)
        if (seen.insert(pair).second)
            unique.push_back(pair);
    UnionFind groups(count);
    auto confirm = [&](std::uint32_t i, std::uint32_t j) { return videosMatch(prints[i], prints[j], thresholds); };
    return finish(count, growGroups(unique, confirm, threads, groups), groups);
}

} // namespace DuplicateScan
