#include "platform/similarity/CopyMatch.h"

#include "platform/similarity/PlacementCost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace similarity {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;
constexpr float kMaxAngle = 6 * kDegree;
constexpr float kMaxStretch = 0.04f;
constexpr float kHopeless = 0.45f;        // a start this far off is not refined (unrelated ≈ 0.6–0.7)
constexpr float kMinInside = 0.85f;        // share of b's cells that must fall inside a
constexpr int kCoarseLevels = 3;           // levels of the search on the coarse grid
constexpr float kGiveUpCost = 0.3f;        // coarse cost beyond which a pose is given up (copies ≈ 0–0.15)
constexpr float kGiveUpSlack = 0.05f;      // b's frame this far outside a after the coarse levels: given up
constexpr double kGreyChroma = 3.0;    // chroma (0–255, root mean square) below which a picture is grey
constexpr double kOneHueSpread = 3.0;  // chroma spread across the main hue below which it has one tint
constexpr float kSameHue = 20 * kDegree;
constexpr float kMinToneGain = 0.25f;  // chroma gain a toned copy of a picture of one hue may have
constexpr float kTonedBrightness = 1.5f;

struct Tint {
    bool grey = false;
    bool oneHue = false;
    float hue = 0;
};

struct Pose {
    float cx, cy, width, angle, stretch; // height = width × aspectA / aspectB × (1 + stretch)
};

Placement placementOf(const Pose& pose, float aspectA, float aspectB)
{
    return {pose.cx, pose.cy, pose.width, pose.width * aspectA / aspectB * (1 + pose.stretch), pose.angle};
}

float meanDeviation(const std::vector<float>& v, float& mean)
{
    double sum = 0, squares = 0;
    for (float x : v)
        sum += x, squares += double(x) * x;
    mean = float(sum / v.size());
    return float(std::sqrt(std::max(0.0, squares / v.size() - double(mean) * mean)));
}

// The luminance grid at one of the two resolutions the placement search works at.
template <int Side>
using Grid = std::array<std::uint8_t, Side * Side>;

// 2 × 2 cell means of the 32 × 32 luminance: the coarse grid the first steps of the search use.
Grid<kLumaSide / 2> halved(const Grid<kLumaSide>& grid)
{
    constexpr int kHalf = kLumaSide / 2;
    Grid<kHalf> out{};
    for (int y = 0; y < kHalf; ++y)
        for (int x = 0; x < kHalf; ++x) {
            const std::uint8_t* p = grid.data() + 2 * y * kLumaSide + 2 * x;
            out[y * kHalf + x] = std::uint8_t((p[0] + p[1] + p[kLumaSide] + p[kLumaSide + 1] + 2) / 4);
        }
    return out;
}

// The poses one level of the search has costed. Stepping a value one way and then back often
// lands on the very same pose (bit for bit), whose cost is then known.
class CostedPoses {
public:
    const float* find(const Pose& pose) const
    {
        for (std::size_t i = 0; i < count_; ++i)
            if (std::memcmp(&poses_[i], &pose, sizeof pose) == 0)
                return &costs_[i];
        return nullptr;
    }
    void add(const Pose& pose, float cost)
    {
        poses_[next_] = pose;
        costs_[next_] = cost;
        next_ = (next_ + 1) % poses_.size();
        count_ = std::min(count_ + 1, poses_.size());
    }

private:
    std::array<Pose, 24> poses_;
    std::array<float, 24> costs_;
    std::size_t count_ = 0, next_ = 0;
};

// One level of the search: each value in turn stepped both ways while that lowers the cost.
template <int Side>
Pose refineLevel(const PlacementGrids<Side>& grids, float aspectA, float aspectB, Pose pose, const float (&steps)[5], float& best)
{
    CostedPoses costed;
    costed.add(pose, best);
    for (int round = 0; round < 6; ++round) {
        bool improved = false;
        for (int k = 0; k < 5; ++k)
            for (float sign : {-1.f, 1.f}) {
                Pose next = pose;
                float* value[5] = {&next.cx, &next.cy, &next.width, &next.angle, &next.stretch};
                *value[k] += sign * steps[k] * (k == 2 ? pose.width : 1.f);
                if (std::abs(next.angle) > kMaxAngle || std::abs(next.stretch) > kMaxStretch || next.width < 0.5f || next.width > 1.1f)
                    continue;
                float c;
                if (const float* known = costed.find(next)) {
                    c = *known;
                } else {
                    c = placementCost<Side>(grids, placementOf(next, aspectA, aspectB), aspectA);
                    costed.add(next, c);
                }
                if (c < best - 1e-5f) {
                    best = c;
                    pose = next;
                    improved = true;
                }
            }
        if (!improved)
            break;
    }
    return pose;
}

bool frameInside(const Placement& p, float aspectA, float slack);

// The first two levels run on the coarse grid (a quarter of the cells); a pose still far off
// there (a high cost, or b's frame well outside a) is given up, since the finer levels only
// move it by a few hundredths.
Pose refine(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB, Pose pose,
            const float* knownStartCost, float& best)
{
    const PlacementGrids<kLumaSide> fine(a.luma, b.luma);
    best = knownStartCost ? *knownStartCost : placementCost(fine, placementOf(pose, aspectA, aspectB), aspectA);
    if (best > kHopeless)
        return pose;
    float steps[5] = {0.02f, 0.02f, 0.02f, 1.f * kDegree, 0.01f};
    const PlacementGrids<kLumaSide / 2> coarse(halved(a.luma), halved(b.luma));
    float coarseBest = placementCost(coarse, placementOf(pose, aspectA, aspectB), aspectA);
    for (int level = 0; level < 4; ++level) {
        if (level < kCoarseLevels) {
            pose = refineLevel(coarse, aspectA, aspectB, pose, steps, coarseBest);
        } else {
            if (level == kCoarseLevels) {
                if (coarseBest > kGiveUpCost || !frameInside(placementOf(pose, aspectA, aspectB), aspectA, kGiveUpSlack)) {
                    best = std::max(coarseBest, placementCost(fine, placementOf(pose, aspectA, aspectB), aspectA));
                    return pose;
                }
                best = placementCost(fine, placementOf(pose, aspectA, aspectB), aspectA);
            }
            pose = refineLevel(fine, aspectA, aspectB, pose, steps, best);
        }
        for (float& step : steps)
            step /= 2;
    }
    return pose;
}

bool frameInside(const Placement& p, float aspectA, float slack)
{
    const float cosine = std::cos(p.angle), sine = std::sin(p.angle);
    for (float u : {0.f, 1.f})
        for (float v : {0.f, 1.f}) {
            float x, y;
            placePoint(p, cosine, sine, aspectA, u, v, x, y);
            if (x < -slack || x > 1 + slack || y < -slack || y > 1 + slack)
                return false;
        }
    return true;
}

float chromaDistance(const ImageFingerprint& a, const ImageFingerprint& b, const Placement& p, float aspectA, float minGain)
{
    std::vector<float> ca, cb, ra, rb;
    samplePlaced<kChromaSide>(a.cb, b.cb, p, aspectA, ca, cb);
    samplePlaced<kChromaSide>(a.cr, b.cr, p, aspectA, ra, rb);
    if (ca.empty())
        return 255;
    ca.insert(ca.end(), ra.begin(), ra.end());
    cb.insert(cb.end(), rb.begin(), rb.end());
    double aa = 0, ab = 0;
    for (std::size_t i = 0; i < ca.size(); ++i) {
        ca[i] -= 128, cb[i] -= 128;
        aa += ca[i] * ca[i], ab += ca[i] * cb[i];
    }
    const float gain = aa > 1 ? std::clamp(float(ab / aa), minGain, 1.25f) : 1.f;
    double difference = 0;
    for (std::size_t i = 0; i < ca.size(); ++i)
        difference += std::abs(gain * ca[i] - cb[i]);
    return float(difference / ca.size());
}

} // namespace

Tint tintOf(const ImageFingerprint& print)
{
    // The chroma's spread along and across its main direction: both small for grey, only the
    // spread across small for one tint whose strength follows the brightness (sepia).
    double bb = 0, rr = 0, br = 0;
    for (std::size_t i = 0; i < print.cb.size(); ++i) {
        const double b = print.cb[i] - 128.0, r = print.cr[i] - 128.0;
        bb += b * b, rr += r * r, br += b * r;
    }
    const double n = double(print.cb.size());
    bb /= n, rr /= n, br /= n;
    const double half = (bb + rr) / 2, root = std::sqrt(std::max(0.0, (bb - rr) * (bb - rr) / 4 + br * br));
    Tint tint;
    tint.grey = std::sqrt(half * 2) < kGreyChroma;
    tint.oneHue = std::sqrt(std::max(0.0, half - root)) < kOneHueSpread;
    tint.hue = float(std::atan2(2 * br, bb - rr) / 2); // the main direction, modulo π
    return tint;
}

bool colourJudgedApart(const Tint& ta, const Tint& tb)
{
    if (ta.grey != tb.grey)
        return true;
    if (ta.grey)
        return false;
    if (ta.oneHue != tb.oneHue)
        return true;
    if (!ta.oneHue)
        return false;
    // Both of one hue: a sepia copy of a photo of one hue when the hues differ, else judged.
    float apart = std::abs(ta.hue - tb.hue);
    apart = std::min(apart, std::numbers::pi_v<float> - apart);
    return apart > kSameHue;
}

namespace {

Pose startPose(const Placement& start, float aspectA, float aspectB)
{
    Pose pose{start.cx, start.cy, start.width, start.angle, 0};
    // The window's height may differ from what the aspects imply: start from the stretch it had.
    const float implied = start.width * aspectA / aspectB;
    if (implied > 0)
        pose.stretch = std::clamp(start.height / implied - 1, -kMaxStretch, kMaxStretch);
    return pose;
}

} // namespace

float startCost(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB, const Placement& start)
{
    return placementCost(PlacementGrids<kLumaSide>(a.luma, b.luma), placementOf(startPose(start, aspectA, aspectB), aspectA, aspectB), aspectA);
}

namespace {

// compareCopy's stages. With `thresholds`, stops at the first value that rules the copy out:
// the result then fails confirmsCopy just as the whole one would. `knownStartCost`: the start's
// cost if the caller has it (startCost).
CopyComparison compareStages(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB,
                             const Placement& start, const float* knownStartCost, const LevelThresholds* thresholds)
{
    CopyComparison result;
    Pose pose = startPose(start, aspectA, aspectB);
    pose = refine(a, aspectA, b, aspectB, pose, knownStartCost, result.cost);
    result.placement = placementOf(pose, aspectA, aspectB);
    if (result.cost > 1e8f)
        return result;
    result.inside = frameInside(result.placement, aspectA, kFrameSlack);
    if (thresholds && !result.inside)
        return result;
    std::vector<float> va, vb;
    samplePlaced<kDetailSide>(a.detail, b.detail, result.placement, aspectA, va, vb);
    if (va.size() < kMinInside * kDetailSide * kDetailSide)
        return result;
    float meanA, meanB;
    meanDeviation(va, meanA);
    meanDeviation(vb, meanB);
    result.values.brightnessDifference = std::abs(meanA - meanB); // over the part b shows
    const LumaComparison luma = compareSampledLuma(va, vb);
    if (!luma.valid)
        return result;
    result.values.changedShare = luma.changedShare;
    result.values.lumaResidual = luma.residual;
    const Tint ta = tintOf(a), tb = tintOf(b);
    result.colourless = colourJudgedApart(ta, tb);
    result.toned = ta.grey || tb.grey || ta.oneHue || tb.oneHue;
    if (thresholds && !result.colourless) {
        const float brightness = thresholds->maxBrightnessDifference * (result.toned ? kTonedBrightness : 1.f);
        if (result.values.changedShare > thresholds->maxChangedShare || result.values.brightnessDifference > brightness)
            return result; // the chroma distance stays at its worst
    }
    // Two of one hue: one may be a toned-down (sepia) copy of the other.
    const float minGain = ta.oneHue && tb.oneHue ? kMinToneGain : 0.8f;
    result.values.chromaDistance = result.colourless ? 0 : chromaDistance(a, b, result.placement, aspectA, minGain);
    return result;
}

} // namespace

CopyComparison compareCopy(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB,
                           const Placement& start)
{
    return compareStages(a, aspectA, b, aspectB, start, nullptr, nullptr);
}

bool judgedCopy(const LevelThresholds& thresholds, const ImageFingerprint& a, float aspectA, const ImageFingerprint& b,
                float aspectB, const Placement& start, std::optional<float> knownStartCost)
{
    return confirmsCopy(thresholds, compareStages(a, aspectA, b, aspectB, start, knownStartCost ? &*knownStartCost : nullptr, &thresholds));
}

bool confirmsCopy(const LevelThresholds& thresholds, const CopyComparison& comparison)
{
    if (!comparison.inside)
        return false;
    const float share = thresholds.maxChangedShare * (comparison.colourless ? kColourlessShareFactor : 1.f);
    return comparison.values.changedShare <= share && comparison.values.chromaDistance <= thresholds.maxChromaDistance
        && (comparison.colourless
            || comparison.values.brightnessDifference <= thresholds.maxBrightnessDifference * (comparison.toned ? kTonedBrightness : 1.f));
}

} // namespace similarity
