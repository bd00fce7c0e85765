#include "platform/similarity/PairComparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace similarity {
namespace {

constexpr int kEdgeSteps = 5;          // frame edges move by up to 5/64 of the side
constexpr float kEdgeStep = 1.f / 64;
constexpr float kMinOverlap = 0.7f;    // share of cells that must fall inside the other image
constexpr float kFlatDeviation = 2.f;  // luminance deviation (0–255) below which an image is flat

// Where the other image's frame lies in this image's coordinates along one axis: a point u in
// [0, 1] of the other image is at begin + u × (end − begin) here.
struct AxisMap {
    float begin = 0;
    float end = 1;
    float at(float u) const { return begin + u * (end - begin); }
};

bool inside(float u) { return u >= -1e-4f && u <= 1 + 1e-4f; }

// Where the cells of b along one axis fall in a: for each of b's cells inside a, its index and
// the two neighbouring cells of a with the weight of the second (linear interpolation).
template <int Side>
struct AxisTaps {
    int count = 0;
    std::array<int, Side> cell{};  // b's cell
    std::array<int, Side> lower{}; // a's cell below the sample point
    std::array<float, Side> weight{};

    explicit AxisTaps(AxisMap map)
    {
        for (int i = 0; i < Side; ++i) {
            const float u = map.at((i + 0.5f) / Side);
            if (!inside(u))
                continue;
            const float f = std::clamp(u * Side - 0.5f, 0.f, static_cast<float>(Side - 1));
            const int lo = std::min(static_cast<int>(f), Side - 2);
            cell[count] = i;
            lower[count] = lo;
            weight[count] = f - lo;
            ++count;
        }
    }
};

template <int Side, std::size_t N>
float sampleGrid(const std::array<std::uint8_t, N>& grid, const AxisTaps<Side>& xs, int xi, const AxisTaps<Side>& ys, int yi)
{
    const std::uint8_t* row = grid.data() + static_cast<std::size_t>(ys.lower[yi]) * Side + xs.lower[xi];
    const float tx = xs.weight[xi], ty = ys.weight[yi];
    const float top = row[0] + (row[1] - row[0]) * tx;
    const float bottom = row[Side] + (row[Side + 1] - row[Side]) * tx;
    return top + (bottom - top) * ty;
}

// Column (axis 0) or row (axis 1) means of the luminance grid.
std::array<float, kLumaSide> profile(const ImageFingerprint& print, int axis)
{
    std::array<float, kLumaSide> result{};
    for (int y = 0; y < kLumaSide; ++y)
        for (int x = 0; x < kLumaSide; ++x)
            result[axis == 0 ? x : y] += print.luma[static_cast<std::size_t>(y) * kLumaSide + x];
    return result;
}

// 1 − correlation of b's profile with a's profile under the map; 2 when too little overlaps.
float profileMismatch(const std::array<float, kLumaSide>& a, const std::array<float, kLumaSide>& b, AxisMap map)
{
    const AxisTaps<kLumaSide> taps(map);
    float sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const int n = taps.count;
    for (int k = 0; k < n; ++k) {
        const float va = a[taps.lower[k]] + (a[taps.lower[k] + 1] - a[taps.lower[k]]) * taps.weight[k];
        const float vb = b[taps.cell[k]];
        sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
    }
    if (n < kMinOverlap * kLumaSide)
        return 2;
    const float covariance = sab - sa * sb / n;
    const float varianceA = saa - sa * sa / n, varianceB = sbb - sb * sb / n;
    const float tiny = 1e-3f * n;
    if (varianceA < tiny || varianceB < tiny)
        return (varianceA < tiny && varianceB < tiny) ? 0 : 1; // no structure along this axis
    return 1 - covariance / std::sqrt(varianceA * varianceB);
}

// The maps of b's frame into a worth trying along one axis: the two that fit the profiles best,
// and the unmoved frame (a local change such as a caption can mislead the profiles).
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
        if (map.begin != 0 || map.end != 1)
            maps.push_back(map);
    return maps;
}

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

// The luminance part of the comparison with b's frame placed in a by the two maps.
PairComparison compareLuma(const ImageFingerprint& a, const ImageFingerprint& b, AxisMap mapX, AxisMap mapY)
{
    PairComparison result;
    const AxisTaps<kLumaSide> xs(mapX), ys(mapY);
    std::array<float, kLumaSide * kLumaSide> va, vb;
    std::size_t n = 0;
    for (int yi = 0; yi < ys.count; ++yi)
        for (int xi = 0; xi < xs.count; ++xi) {
            va[n] = sampleGrid(a.luma, xs, xi, ys, yi);
            vb[n] = b.luma[static_cast<std::size_t>(ys.cell[yi]) * kLumaSide + xs.cell[xi]];
            ++n;
        }
    if (n < kMinOverlap * kLumaSide * kLumaSide)
        return result;
    Standardised sa = standardise(va.data(), n), sb = standardise(vb.data(), n);
    const bool flatA = sa.deviation < kFlatDeviation, flatB = sb.deviation < kFlatDeviation;
    if (flatA != flatB)
        return result; // structure against none
    if (flatA) {
        result.changedShare = 0;
        result.lumaResidual = 0;
        return result;
    }
    // A cell has changed when, after matching brightness and contrast, it differs by more than
    // kChangedCell deviations and by more than kChangedLevels grey levels (compression noise
    // in a low-contrast image does not count). Brightness and contrast are matched on the
    // unchanged cells only, found in a few rounds, so that a caption's dark box does not shift
    // the whole image.
    std::array<bool, kLumaSide * kLumaSide> changed{};
    int changedCount = 0;
    for (int round = 0; round < 3; ++round) {
        const float gain = sb.deviation / sa.deviation;
        const float threshold = std::max(kChangedCell * sb.deviation, kChangedLevels);
        changedCount = 0;
        for (std::size_t i = 0; i < n; ++i) {
            changed[i] = std::abs(vb[i] - sb.mean - gain * (va[i] - sa.mean)) > threshold;
            changedCount += changed[i];
        }
        if (changedCount == 0 || n - changedCount < n / 2)
            break;
        std::array<float, kLumaSide * kLumaSide> keptA, keptB;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!changed[i]) {
                keptA[kept] = va[i];
                keptB[kept++] = vb[i];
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
    result.lumaResidual = static_cast<float>(std::sqrt(squares / n));
    return result;
}

// Mean absolute chroma difference with b's frame placed in a, after the best common gain.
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

// b's frame placed in a: the best of the two best maps per axis, judged on luminance.
PairComparison compareDirected(const ImageFingerprint& a, const ImageFingerprint& b)
{
    const auto xs = candidateMaps(a, b, 0), ys = candidateMaps(a, b, 1);
    PairComparison best;
    AxisMap bestX, bestY;
    for (const AxisMap& mx : xs)
        for (const AxisMap& my : ys) {
            const PairComparison c = compareLuma(a, b, mx, my);
            if (c.lumaResidual < best.lumaResidual) {
                best = c;
                bestX = mx;
                bestY = my;
            }
        }
    best.chromaDistance = chromaDistance(a, b, bestX, bestY);
    best.brightnessDifference = std::abs(a.meanLuma - b.meanLuma);
    return best;
}

// A fixed order of the two fingerprints, so that the comparison is symmetric.
bool comesFirst(const ImageFingerprint& a, const ImageFingerprint& b)
{
    if (a.dctHash != b.dctHash)
        return a.dctHash < b.dctHash;
    return a.luma < b.luma;
}

} // namespace

PairComparison compareFingerprints(const ImageFingerprint& a, const ImageFingerprint& b)
{
    return comesFirst(b, a) ? compareDirected(b, a) : compareDirected(a, b);
}

} // namespace similarity
