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

// Linear sample of a row of `count` cell values at coordinate u in [0, 1].
float sampleLine(const float* values, int count, float u)
{
    const float f = std::clamp(u * count - 0.5f, 0.f, static_cast<float>(count - 1));
    const int i = std::min(static_cast<int>(f), count - 2);
    const float t = f - i;
    return values[i] * (1 - t) + values[i + 1] * t;
}

template <std::size_t N>
float sampleGrid(const std::array<std::uint8_t, N>& grid, int side, float u, float v)
{
    const float fx = std::clamp(u * side - 0.5f, 0.f, static_cast<float>(side - 1));
    const float fy = std::clamp(v * side - 0.5f, 0.f, static_cast<float>(side - 1));
    const int x = std::min(static_cast<int>(fx), side - 2);
    const int y = std::min(static_cast<int>(fy), side - 2);
    const float tx = fx - x, ty = fy - y;
    auto at = [&](int xx, int yy) { return static_cast<float>(grid[static_cast<std::size_t>(yy) * side + xx]); };
    return (at(x, y) * (1 - tx) + at(x + 1, y) * tx) * (1 - ty) + (at(x, y + 1) * (1 - tx) + at(x + 1, y + 1) * tx) * ty;
}

bool inside(float u) { return u >= -1e-4f && u <= 1 + 1e-4f; }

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
    float sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int n = 0;
    for (int i = 0; i < kLumaSide; ++i) {
        const float u = map.at((i + 0.5f) / kLumaSide);
        if (!inside(u))
            continue;
        const float va = sampleLine(a.data(), kLumaSide, u), vb = b[i];
        sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
        ++n;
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

// The two best maps of b's frame into a along one axis (the unmoved frame wins ties).
std::array<AxisMap, 2> bestMaps(const ImageFingerprint& a, const ImageFingerprint& b, int axis)
{
    const auto pa = profile(a, axis), pb = profile(b, axis);
    struct Scored {
        float mismatch;
        AxisMap map;
    };
    std::vector<Scored> scored;
    for (int shift = 0; shift <= 2 * kEdgeSteps; ++shift) // candidates ordered by total edge movement
        for (int l = -kEdgeSteps; l <= kEdgeSteps; ++l)
            for (int r = -kEdgeSteps; r <= kEdgeSteps; ++r)
                if (std::abs(l) + std::abs(r) == shift) {
                    const AxisMap map{l * kEdgeStep, 1 + r * kEdgeStep};
                    scored.push_back({profileMismatch(pa, pb, map), map});
                }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& x, const Scored& y) { return x.mismatch < y.mismatch; });
    return {scored[0].map, scored[1].map};
}

struct Standardised {
    float mean = 0;
    float deviation = 0;
};

Standardised standardise(const std::vector<float>& values)
{
    double sum = 0, squares = 0;
    for (float v : values)
        sum += v, squares += static_cast<double>(v) * v;
    const double mean = sum / values.size();
    return {static_cast<float>(mean), static_cast<float>(std::sqrt(std::max(0.0, squares / values.size() - mean * mean)))};
}

// b compared with a, b's frame placed in a by the two maps.
PairComparison compareAligned(const ImageFingerprint& a, const ImageFingerprint& b, AxisMap mapX, AxisMap mapY)
{
    PairComparison result;
    result.brightnessDifference = std::abs(a.meanLuma - b.meanLuma);

    std::vector<float> va, vb;
    for (int y = 0; y < kLumaSide; ++y) {
        const float v = mapY.at((y + 0.5f) / kLumaSide);
        if (!inside(v))
            continue;
        for (int x = 0; x < kLumaSide; ++x) {
            const float u = mapX.at((x + 0.5f) / kLumaSide);
            if (!inside(u))
                continue;
            va.push_back(sampleGrid(a.luma, kLumaSide, u, v));
            vb.push_back(b.luma[static_cast<std::size_t>(y) * kLumaSide + x]);
        }
    }
    if (va.size() < kMinOverlap * kLumaSide * kLumaSide)
        return result;
    const Standardised sa = standardise(va), sb = standardise(vb);
    const bool flatA = sa.deviation < kFlatDeviation, flatB = sb.deviation < kFlatDeviation;
    if (flatA != flatB)
        return result; // structure against none
    if (flatA) {
        result.changedShare = 0;
        result.lumaResidual = 0;
    } else {
        // A cell has changed when it differs by more than kChangedCell deviations and by more
        // than kChangedLevels grey levels, so that compression noise in a low-contrast image
        // does not count.
        const float threshold = std::max(kChangedCell, kChangedLevels / sb.deviation);
        int changed = 0;
        double squares = 0;
        for (std::size_t i = 0; i < va.size(); ++i) {
            const float d = (vb[i] - sb.mean) / sb.deviation - (va[i] - sa.mean) / sa.deviation;
            squares += d * d;
            changed += std::abs(d) > threshold;
        }
        result.changedShare = static_cast<float>(changed) / va.size();
        result.lumaResidual = static_cast<float>(std::sqrt(squares / va.size()));
    }

    std::vector<float> ca, cb; // deviations from neutral grey, Cb and Cr cells together
    for (int y = 0; y < kChromaSide; ++y) {
        const float v = mapY.at((y + 0.5f) / kChromaSide);
        if (!inside(v))
            continue;
        for (int x = 0; x < kChromaSide; ++x) {
            const float u = mapX.at((x + 0.5f) / kChromaSide);
            if (!inside(u))
                continue;
            const std::size_t i = static_cast<std::size_t>(y) * kChromaSide + x;
            ca.push_back(sampleGrid(a.cb, kChromaSide, u, v) - 128);
            cb.push_back(b.cb[i] - 128.f);
            ca.push_back(sampleGrid(a.cr, kChromaSide, u, v) - 128);
            cb.push_back(b.cr[i] - 128.f);
        }
    }
    double aa = 0, ab = 0;
    for (std::size_t i = 0; i < ca.size(); ++i)
        aa += ca[i] * ca[i], ab += ca[i] * cb[i];
    const float gain = aa > 1 ? std::clamp(static_cast<float>(ab / aa), 0.8f, 1.25f) : 1.f;
    double difference = 0;
    for (std::size_t i = 0; i < ca.size(); ++i)
        difference += std::abs(gain * ca[i] - cb[i]);
    result.chromaDistance = ca.empty() ? 255.f : static_cast<float>(difference / ca.size());
    return result;
}

bool better(const PairComparison& x, const PairComparison& y)
{
    if (x.lumaResidual != y.lumaResidual)
        return x.lumaResidual < y.lumaResidual;
    return x.chromaDistance < y.chromaDistance;
}

// b placed in a: the best of the two best maps per axis.
PairComparison compareDirected(const ImageFingerprint& a, const ImageFingerprint& b)
{
    const auto xs = bestMaps(a, b, 0), ys = bestMaps(a, b, 1);
    PairComparison best;
    for (const AxisMap& mx : xs)
        for (const AxisMap& my : ys) {
            const PairComparison c = compareAligned(a, b, mx, my);
            if (better(c, best))
                best = c;
        }
    return best;
}

} // namespace

PairComparison compareFingerprints(const ImageFingerprint& a, const ImageFingerprint& b)
{
    const PairComparison ab = compareDirected(a, b), ba = compareDirected(b, a);
    return better(ba, ab) ? ba : ab;
}

} // namespace similarity
