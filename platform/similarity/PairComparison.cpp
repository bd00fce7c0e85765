#include "platform/similarity/PairComparison.h"

#include "platform/similarity/GridSampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace similarity {
namespace {

constexpr int kEdgeSteps = 5;          // frame edges move by up to 5/64 of the side
constexpr float kEdgeStep = 1.f / 64;
constexpr float kMinOverlap = 0.7f;    // share of cells that must fall inside the other image
constexpr float kFlatDeviation = 2.f;  // luminance deviation (0–255) below which an image is flat
constexpr float kOutsideCost = 0.5f;   // alignment cost of a cell left outside the other image
constexpr float kAlignedCost = 0.01f;  // cost below which an alignment needs no refining

struct Standardised {
    float mean = 0;
    float deviation = 0;
};

Standardised standardise(const float* values, std::size_t count)
{
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += values[i], squares += static_cast<double>(values[i]) * values[i];
    const double mean = sum / count;
    return {static_cast<float>(mean), static_cast<float>(std::sqrt(std::max(0.0, squares / count - mean * mean)))};
}

} // namespace

// A cell has changed when, after matching brightness and contrast, it differs by more than
// kChangedCell deviations and by more than kChangedLevels grey levels (compression noise in a
// low-contrast image does not count). Brightness and contrast are matched on the unchanged cells
// only, found in a few rounds, so that a caption's dark box does not shift the whole image.
LumaComparison compareSampledLuma(std::span<const float> va, std::span<const float> vb)
{
    LumaComparison result;
    const std::size_t n = std::min(va.size(), vb.size());
    if (n == 0)
        return result;
    Standardised sa = standardise(va.data(), n), sb = standardise(vb.data(), n);
    const bool flatA = sa.deviation < kFlatDeviation, flatB = sb.deviation < kFlatDeviation;
    if (flatA != flatB)
        return result; // structure against none
    result.valid = true;
    if (flatA) {
        result.changedShare = 0;
        result.residual = 0;
        return result;
    }

    std::vector<char> changed(n, 0);
    std::vector<float> keptA(n), keptB(n);
    std::size_t changedCount = 0;
    for (int round = 0; round < 5; ++round) {
        const float gain = sb.deviation / sa.deviation;
        const float threshold = std::max(kChangedCell * sb.deviation, kChangedLevels);
        changedCount = 0;
        for (std::size_t i = 0; i < n; ++i) {
            changed[i] = std::abs(vb[i] - sb.mean - gain * (va[i] - sa.mean)) > threshold;
            changedCount += changed[i];
        }
        if (changedCount == 0 || n - changedCount < n / 4)
            break;
        // Every cell written, the count moved past the unchanged ones only: no branch to mispredict.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            keptA[kept] = va[i];
            keptB[kept] = vb[i];
            kept += !changed[i];
        }
        const Standardised nextA = standardise(keptA.data(), kept), nextB = standardise(keptB.data(), kept);
        if (nextA.deviation < kFlatDeviation || nextB.deviation < kFlatDeviation)
            break;
        sa = nextA;
        sb = nextB;
    }
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = (vb[i] - sb.mean) / sb.deviation - (va[i] - sa.mean) / sa.deviation;
        squares += d * d;
    }
    result.changedShare = static_cast<float>(changedCount) / n;
    result.residual = static_cast<float>(std::sqrt(squares / n));
    return result;
}

namespace {

// b's luminance cells against a's at the places the maps put them.
template <int Side>
LumaComparison compareLuma(const Grid<Side>& a, const Grid<Side>& b, AxisMap mapX, AxisMap mapY)
{
    const AxisTaps<Side> xs(mapX), ys(mapY);
    std::array<float, Side * Side> va, vb;
    std::size_t n = 0;
    for (int yi = 0; yi < ys.count; ++yi)
        for (int xi = 0; xi < xs.count; ++xi) {
            va[n] = sampleGrid(a, xs, xi, ys, yi);
            vb[n] = b[static_cast<std::size_t>(ys.cell[yi]) * Side + xs.cell[xi]];
            ++n;
        }
    if (n < kMinOverlap * Side * Side)
        return {};
    return compareSampledLuma({va.data(), n}, {vb.data(), n});
}

// What alignments are judged by: each cell's squared standardised difference capped at 1, so
// one strong local change weighs little, plus a charge for every cell left outside the overlap,
// so that cropping a change away does not pay. Infinite when the maps leave too little overlap
// or only one of the images has structure.
float alignmentCost(const Grid<kLumaSide>& a, const Grid<kLumaSide>& b, AxisMap mapX, AxisMap mapY)
{
    constexpr int kCells = kLumaSide * kLumaSide;
    const AxisTaps<kLumaSide> xs(mapX), ys(mapY);
    std::array<float, kCells> va, vb;
    std::size_t n = 0;
    for (int yi = 0; yi < ys.count; ++yi)
        for (int xi = 0; xi < xs.count; ++xi) {
            va[n] = sampleGrid(a, xs, xi, ys, yi);
            vb[n] = b[static_cast<std::size_t>(ys.cell[yi]) * kLumaSide + xs.cell[xi]];
            ++n;
        }
    constexpr float kUnusable = 1e9f;
    if (n < kMinOverlap * kCells)
        return kUnusable;
    const Standardised sa = standardise(va.data(), n), sb = standardise(vb.data(), n);
    const bool flatA = sa.deviation < kFlatDeviation, flatB = sb.deviation < kFlatDeviation;
    if (flatA != flatB)
        return kUnusable;
    double cost = kOutsideCost * static_cast<double>(kCells - n);
    if (!flatA) {
        const float scaleA = 1 / sa.deviation, scaleB = 1 / sb.deviation;
        for (std::size_t i = 0; i < n; ++i) {
            const float d = (vb[i] - sb.mean) * scaleB - (va[i] - sa.mean) * scaleA;
            cost += std::min(d * d, 1.f);
        }
    }
    return static_cast<float>(cost / kCells);
}

// Column (axis 0) or row (axis 1) sums of the luminance grid.
std::array<float, kLumaSide> profile(const ImageFingerprint& print, int axis)
{
    std::array<float, kLumaSide> result{};
    for (int y = 0; y < kLumaSide; ++y)
        for (int x = 0; x < kLumaSide; ++x)
            result[axis == 0 ? x : y] += print.luma[static_cast<std::size_t>(y) * kLumaSide + x];
    return result;
}

// 1 − correlation of b's profile with a's under the map; 2 when too little overlaps.
float profileMismatch(const std::array<float, kLumaSide>& a, const std::array<float, kLumaSide>& b, AxisMap map)
{
    const AxisTaps<kLumaSide> taps(map);
    const int n = taps.count;
    if (n < kMinOverlap * kLumaSide)
        return 2;
    float sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int k = 0; k < n; ++k) {
        const float va = a[taps.lower[k]] + (a[taps.lower[k] + 1] - a[taps.lower[k]]) * taps.weight[k];
        const float vb = b[taps.cell[k]];
        sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
    }
    const float covariance = sab - sa * sb / n;
    const float varianceA = saa - sa * sa / n, varianceB = sbb - sb * sb / n;
    const float tiny = 1e-3f * n;
    if (varianceA < tiny || varianceB < tiny)
        return (varianceA < tiny && varianceB < tiny) ? 0 : 1; // no structure along this axis
    return 1 - covariance / std::sqrt(varianceA * varianceB);
}

// The maps of b's frame into a worth trying along one axis: the unmoved frame, and the two
// whose edges (each moved by up to kEdgeSteps steps) fit the profiles best.
std::vector<AxisMap> candidateMaps(const ImageFingerprint& a, const ImageFingerprint& b, int axis)
{
    const auto pa = profile(a, axis), pb = profile(b, axis);
    float bestMismatch[2] = {3, 3};
    AxisMap best[2];
    for (int l = -kEdgeSteps; l <= kEdgeSteps; ++l)
        for (int r = -kEdgeSteps; r <= kEdgeSteps; ++r) {
            const AxisMap map{l * kEdgeStep, 1 + r * kEdgeStep};
            const float mismatch = profileMismatch(pa, pb, map);
            if (mismatch < bestMismatch[0]) {
                bestMismatch[1] = bestMismatch[0], best[1] = best[0];
                bestMismatch[0] = mismatch, best[0] = map;
            } else if (mismatch < bestMismatch[1]) {
                bestMismatch[1] = mismatch, best[1] = map;
            }
        }
    std::vector<AxisMap> maps{AxisMap{}};
    for (const AxisMap& map : best)
        if (!(map == AxisMap{}))
            maps.push_back(map);
    return maps;
}

struct Alignment {
    AxisMap x, y;
    float cost = 1e9f;
    bool usable() const { return cost < 1e8f; }
};

// Where b's frame lies in a: the best pair of candidate maps, then each frame edge moved by
// half and quarter steps while the cost drops.
Alignment align(const ImageFingerprint& a, const ImageFingerprint& b)
{
    Alignment best;
    const std::vector<AxisMap> xs = candidateMaps(a, b, 0), ys = candidateMaps(a, b, 1);
    for (const AxisMap& mx : xs)
        for (const AxisMap& my : ys) {
            const float cost = alignmentCost(a.luma, b.luma, mx, my);
            if (cost < best.cost)
                best = {mx, my, cost};
        }
    if (!best.usable() || best.cost < kAlignedCost)
        return best;
    for (float step : {kEdgeStep / 2, kEdgeStep / 4})
        for (int round = 0; round < 3; ++round) {
            bool improved = false;
            for (int edge = 0; edge < 4; ++edge)
                for (float delta : {-step, step}) {
                    Alignment next = best;
                    float& value = edge == 0 ? next.x.begin : edge == 1 ? next.x.end : edge == 2 ? next.y.begin : next.y.end;
                    value += delta;
                    if (std::abs(value - (edge % 2 == 0 ? 0.f : 1.f)) > (kEdgeSteps + 1) * kEdgeStep)
                        continue;
                    next.cost = alignmentCost(a.luma, b.luma, next.x, next.y);
                    if (next.cost < best.cost - 1e-5f) {
                        best = next;
                        improved = true;
                    }
                }
            if (!improved)
                break;
        }
    return best;
}

// Mean absolute chroma difference of b's cells against a's, after the best common gain.
float chromaDistance(const ImageFingerprint& a, const ImageFingerprint& b, AxisMap mapX, AxisMap mapY)
{
    std::array<float, 2 * kChromaSide * kChromaSide> ca, cb; // deviations from neutral, Cb and Cr
    const AxisTaps<kChromaSide> xs(mapX), ys(mapY);
    std::size_t n = 0;
    for (int yi = 0; yi < ys.count; ++yi)
        for (int xi = 0; xi < xs.count; ++xi) {
            const std::size_t i = static_cast<std::size_t>(ys.cell[yi]) * kChromaSide + xs.cell[xi];
            ca[n] = sampleGrid(a.cb, xs, xi, ys, yi) - 128;
            cb[n++] = b.cb[i] - 128.f;
            ca[n] = sampleGrid(a.cr, xs, xi, ys, yi) - 128;
            cb[n++] = b.cr[i] - 128.f;
        }
    if (n == 0)
        return 255;
    double aa = 0, ab = 0;
    for (std::size_t i = 0; i < n; ++i)
        aa += ca[i] * ca[i], ab += ca[i] * cb[i];
    const float gain = aa > 1 ? std::clamp(static_cast<float>(ab / aa), 0.8f, 1.25f) : 1.f;
    double difference = 0;
    for (std::size_t i = 0; i < n; ++i)
        difference += std::abs(gain * ca[i] - cb[i]);
    return static_cast<float>(difference / n);
}

PairComparison compareDirected(const ImageFingerprint& a, const ImageFingerprint& b)
{
    PairComparison result;
    result.brightnessDifference = std::abs(a.meanLuma - b.meanLuma);
    const Alignment alignment = align(a, b);
    if (!alignment.usable())
        return result;
    const LumaComparison detail = compareLuma<kDetailSide>(a.detail, b.detail, alignment.x, alignment.y);
    if (!detail.valid)
        return result;
    result.changedShare = detail.changedShare;
    result.lumaResidual = detail.residual;
    result.chromaDistance = chromaDistance(a, b, alignment.x, alignment.y);
    return result;
}

// A fixed order of the two fingerprints, so that the comparison is symmetric.
bool comesFirst(const ImageFingerprint& a, const ImageFingerprint& b)
{
    if (a.dctHash != b.dctHash)
        return a.dctHash < b.dctHash;
    return a.detail < b.detail;
}

} // namespace

PairComparison compareFingerprints(const ImageFingerprint& a, const ImageFingerprint& b)
{
    return comesFirst(b, a) ? compareDirected(b, a) : compareDirected(a, b);
}

} // namespace similarity
