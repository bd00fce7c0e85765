/*
 * Finds videos that are copies or clips of one another, working on frame indices that lie
 * kVideoStep seconds apart. candidatePairs() proposes pairs that share close hashes, and
 * videosMatch() confirms them through alignVideos() while the groups grow. alignVideos() lets
 * frames vote for a time offset under each scale shift, then has check() count the frames found at
 * the winning offset. Last, groupVideos() aligns the shorter members with the longest video of
 * their group to learn where they sit.
 */
#include "VideoMatching.h"

#include "GroupBuilding.h"
#include "platform/similarity/HashPairSearch.h"
#include "platform/similarity/ParallelFor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace DuplicateScan {

using similarity::IndexPair;

namespace {

// Two frames with little to show look alike within these (0–255).
constexpr int kPlainLuma = 12;
constexpr int kPlainContrast = 4;
// A stretch of frames is represented in the candidate search by a frame at least this often,
// and whenever its picture changes by more than kNewPicture bits.
constexpr int kRepresentEvery = 6;
constexpr int kNewPicture = 6;
// Alignments fully checked per pair: the best offset of each scale shift.
constexpr int kShifts = 2 * kMaxScaleShift + 1;

// The closest windows of two frames with S's window k facing L's window k + shift.
int frameDistance(const VideoFrame& s, const VideoFrame& l, int shift)
{
    // 64 is the most that two hashes can differ by, so a shift that leaves no facing windows
    // counts as no match.
    int best = 64;
    // With shift 2, window 0 faces window 2, and so on; with shift −2, k starts at 2 so that the
    // other index does not fall below 0.
    for (int k = std::max(0, -shift); k < kVideoScales && k + shift < kVideoScales; ++k)
        best = std::min(best, std::popcount(s.hashes[std::size_t(k)] ^ l.hashes[std::size_t(k + shift)]));
    return best;
}

// The caller has found S's frame to be plain. L's may have a contrast of up to 9, a little over
// the plain limit, as re-encoding can add some noise. Brightness 16 with contrast 2 matches 25
// with 5: the differences are 9 and 3.
bool plainAlike(const VideoFrame& s, const VideoFrame& l)
{
    return l.contrast < 6 + kPlainContrast && std::abs(int(s.meanLuma) - int(l.meanLuma)) <= kPlainLuma
        && std::abs(int(s.contrast) - int(l.contrast)) <= kPlainContrast;
}

std::size_t atLeast(double share, std::size_t total)
{
    // Rounds up, so 0.85 of 10 frames asks for 9. The small subtraction stops a product that
    // rounding left a hair above a whole number from asking for one more.
    return std::size_t(std::ceil(share * double(total) - 1e-9));
}

VideoAlignment check(const VideoSequence& s, const VideoSequence& l, int offset, int shift, std::size_t* shownFound)
{
    const int n = int(s.frames.size()), m = int(l.frames.size());
    VideoAlignment result {offset, shift, 0, std::size_t(n)};
    *shownFound = 0;
    for (int i = 0; i < n; ++i) {
        const VideoFrame& frame = s.frames[std::size_t(i)];
        const bool shown = !hasLittleToShow(frame);
        bool found = false;
        // One frame of leeway on both sides, cut to L's range: at offset −1, frame 0 of S is
        // compared with frame 0 of L alone.
        for (int j = std::max(0, i + offset - 1); j <= std::min(m - 1, i + offset + 1) && !found; ++j) {
            const VideoFrame& other = l.frames[std::size_t(j)];
            found = shown ? frameDistance(frame, other, shift) <= kFrameDistance : plainAlike(frame, other);
        }
        if (found) {
            ++result.found;
            *shownFound += shown ? 1 : 0;
        }
    }
    return result;
}

double durationOf(const VideoSequence& sequence)
{
    // A duration of 0 means unknown, and the frame count then gives an estimate.
    return sequence.duration > 0 ? sequence.duration : double(sequence.frames.size()) * kVideoStep;
}

// Candidate pairs of videos, the pairs with the most close window hashes first.
std::vector<IndexPair> candidatePairs(std::span<const VideoSequence> sequences, unsigned threads)
{
    // The two lists run in parallel: owner[h] is the video that hashes[h] came from, which turns
    // the search's hash pairs back into video pairs.
    std::vector<std::uint32_t> owner;
    std::vector<std::uint64_t> hashes;
    for (std::uint32_t v = 0; v < sequences.size(); ++v) {
        const VideoFrame* last = nullptr;
        int since = 0;
        for (const VideoFrame& frame : sequences[v].frames) {
            // Counted before plain frames are skipped, so the gap is measured in time. A still
            // scene is represented by its frames 0, 6, 12 and so on.
            ++since;
            if (hasLittleToShow(frame))
                continue;
            if (last && since < kRepresentEvery && std::popcount(last->hashes[0] ^ frame.hashes[0]) <= kNewPicture)
                continue;
            last = &frame;
            since = 0;
            for (std::uint64_t hash : frame.hashes) {
                owner.push_back(v);
                hashes.push_back(hash);
            }
        }
    }
    // The ordered map gives pairs with equal counts a fixed order, which the stable sort below
    // keeps, so the ranking does not depend on the order in which hits arrive.
    std::map<IndexPair, std::size_t> hits;
    for (const auto& [f, g] : similarity::findHashPairs(hashes, kCandidateDistance, threads))
        if (owner[f] != owner[g])
            ++hits[{std::min(owner[f], owner[g]), std::max(owner[f], owner[g])}];
    std::vector<std::pair<std::size_t, IndexPair>> ranked;
    for (const auto& [pair, count] : hits)
        ranked.emplace_back(count, pair);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<IndexPair> pairs;
    for (const auto& [count, pair] : ranked)
        pairs.push_back(pair);
    return pairs;
}

} // namespace

// Expects s to have no more frames than l, and returns nothing otherwise. The vote picks one
// offset for each shift, so the costlier check() runs at most seven times.
std::optional<VideoAlignment> alignVideos(const VideoSequence& s, const VideoSequence& l)
{
    const int n = int(s.frames.size()), m = int(l.frames.size());
    std::vector<int> shownS, shownL;
    for (int i = 0; i < n; ++i)
        if (!hasLittleToShow(s.frames[std::size_t(i)]))
            shownS.push_back(i);
    for (int j = 0; j < m; ++j)
        if (!hasLittleToShow(l.frames[std::size_t(j)]))
            shownL.push_back(j);
    if (n == 0 || m < n || int(shownS.size()) < kMinShownFrames || shownL.empty())
        return std::nullopt;

    // Votes for each offset o in −1 … m − n + 1 and shift: S's shown frames meeting L's there.
    const int offsets = m - n + 3;
    // One row for each shift, one column for each offset, both moved up to start at 0. With n = 10
    // and m = 12 there are 5 columns for offsets −1 to 3, and shift 0 with offset 0 lands at 3 · 5
    // + 1 = 16.
    std::vector<int> votes(std::size_t(kShifts) * offsets, 0);
    std::vector<char> shownAt(std::size_t(m), 0);
    for (int j : shownL)
        shownAt[std::size_t(j)] = 1;
    for (int i : shownS)
        for (int j = std::max(0, i - 1); j <= std::min(m - 1, i + m - n + 1); ++j) {
            // Plain frames do not vote, as their hashes say little about the picture.
            if (!shownAt[std::size_t(j)])
                continue;
            const int o = j - i;
            for (int shift = -kMaxScaleShift; shift <= kMaxScaleShift; ++shift)
                if (frameDistance(s.frames[std::size_t(i)], l.frames[std::size_t(j)], shift) <= kFrameDistance)
                    ++votes[std::size_t(shift + kMaxScaleShift) * offsets + std::size_t(o + 1)];
        }

    // A clip must show at least kMinClipSeconds; a whole copy may be shorter.
    const bool whole = n >= kWholeCopy * m;
    // 45 frames against 50 make a whole copy, 44 a clip.
    const std::size_t minimumShown = whole ? std::size_t(kMinShownFrames) : std::size_t(std::lround(kMinClipSeconds / kVideoStep)) - 1;
    if (shownS.size() < minimumShown)
        return std::nullopt;
    std::optional<VideoAlignment> best;
    for (int shift = -kMaxScaleShift; shift <= kMaxScaleShift; ++shift) {
        const int* row = votes.data() + std::size_t(shift + kMaxScaleShift) * offsets;
        const int* top = std::max_element(row, row + offsets);
        // A single vote may be chance, so such a shift is not checked.
        if (*top < 2)
            continue;
        std::size_t shownFound = 0;
        const VideoAlignment alignment = check(s, l, int(top - row) - 1, shift, &shownFound);
        // Plain frames must not carry the match. Of 20 frames with 10 shown, 10 plain and 7 shown
        // ones reach the 17 needed overall, but the shown ones alone need 9.
        const bool lies = alignment.found >= atLeast(kMinCoverage, std::size_t(n)) && shownFound >= minimumShown
            && shownFound >= atLeast(kMinCoverage, shownS.size());
        // On a tie the lower shift stays, since a later one must find more frames to replace it.
        if (lies && (!best || alignment.found > best->found))
            best = alignment;
    }
    return best;
}

bool videosMatch(const VideoSequence& a, const VideoSequence& b)
{
    // Coverage is measured on the first argument, so with equal lengths the two directions can
    // disagree, and either one is enough.
    if (a.frames.size() <= b.frames.size())
        return alignVideos(a, b).has_value() || (a.frames.size() == b.frames.size() && alignVideos(b, a).has_value());
    return alignVideos(b, a).has_value();
}

Groups groupVideos(std::span<const VideoSequence> sequences, unsigned threads, const std::atomic<bool>* cancelled)
{
    const std::size_t count = sequences.size();
    UnionFind groups(count);
    auto confirm = [&](std::uint32_t i, std::uint32_t j) { return videosMatch(sequences[i], sequences[j]); };
    Groups result = finishGroups(count, growGroups(candidatePairs(sequences, threads), confirm, threads, groups, cancelled), groups);

    // Each clip's place in the longest video of its group.
    result.placeOf.assign(count, ClipPlace {});
    const std::vector<std::vector<std::uint32_t>> members = membersOfGroups(result);
    for (const std::vector<std::uint32_t>& group : members) {
        const std::uint32_t longest = *std::max_element(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
            return sequences[a].frames.size() < sequences[b].frames.size();
        });
        const VideoSequence& source = sequences[longest];
        // Members are distinct and each task writes just its own slot of placeOf, which already
        // has its full size, so no lock is needed.
        similarity::parallelFor(group.size(), threads, [&](std::size_t k) {
            const std::uint32_t member = group[k];
            const VideoSequence& clip = sequences[member];
            if (member == longest || durationOf(clip) > durationOf(source) - 1.0)
                return;
            // A member may have joined the group through another video and not lie in the longest
            // one; its place then stays at the default.
            if (const std::optional<VideoAlignment> at = alignVideos(clip, source)) {
                // Offset −1 means the clip begins just before L's first sample, so its start is
                // held at 0. The end is capped as well: a 10 s clip starting at 55 s of a 60 s
                // video ends at 60.
                const double start = std::max(0, at->offset) * kVideoStep;
                result.placeOf[member] = {int(longest), start, std::min(durationOf(source), start + durationOf(clip))};
            }
        });
    }
    return result;
}

} // namespace DuplicateScan
