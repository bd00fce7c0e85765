#include "platform/similarity/PlacementCost.h"

#include <algorithm>
#include <cmath>

namespace similarity {
namespace {

constexpr float kMinInside = 0.85f; // share of b's cells that must fall inside a
constexpr float kFlat = 2.f;
constexpr int kLanes = 8;

// Where each of b's cells falls in a: a's cell above left of it, the shares of the next column
// and row, and whether it lies inside a (cells outside still get a place within a, never read).
template <int Side>
struct CellPlaces {
    alignas(32) std::array<std::int32_t, Side * Side> cell;
    alignas(32) std::array<float, Side * Side> tx, ty;
    alignas(32) std::array<float, Side * Side> inside;       // 1 or 0
    alignas(32) std::array<std::int32_t, Side * Side> mask;  // all bits set or none
};

// std::clamp(f, 0, Side − 1.001) in a form the compiler turns into vector minimum and maximum.
template <int Side>
[[gnu::always_inline]] inline float clampPlace(float f)
{
    const float low = f < 0.f ? 0.f : f;
    return low > Side - 1.001f ? Side - 1.001f : low;
}

// The places of b's cells; returns how many lie inside a. a's position of b's point (u, v) is
// origin + u · alongU + v · alongV.
template <int Side>
[[gnu::always_inline]] inline int placeCells(const Placement& p, float aspectA, CellPlaces<Side>& places)
{
    const float cosine = std::cos(p.angle), sine = std::sin(p.angle);
    const float xu = p.width * cosine, xv = -p.height * sine / aspectA;
    const float yu = p.width * aspectA * sine, yv = p.height * cosine;
    const float x0 = p.cx - 0.5f * (xu + xv), y0 = p.cy - 0.5f * (yu + yv);
    int n = 0;
    for (int y = 0; y < Side; ++y) {
        const float v = (y + 0.5f) / Side;
        const float rowX = v * xv, rowY = v * yv;
        const int row = y * Side;
        for (int x = 0; x < Side; ++x) {
            const float u = (x + 0.5f) / Side;
            const float px = x0 + u * xu + rowX, py = y0 + u * yu + rowY;
            const int in = (px >= 0) & (px <= 1) & (py >= 0) & (py <= 1);
            const float fx = clampPlace<Side>(px * Side - 0.5f), fy = clampPlace<Side>(py * Side - 0.5f);
            const int ix = int(fx), iy = int(fy);
            places.cell[row + x] = iy * Side + ix;
            places.tx[row + x] = fx - float(ix);
            places.ty[row + x] = fy - float(iy);
            places.inside[row + x] = float(in);
            places.mask[row + x] = -in;
            n += in;
        }
    }
    return n;
}

// Sums in a fixed order whatever the vector width.
[[gnu::always_inline]] inline double laneTotal(const double (&lanes)[kLanes])
{
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

template <int Side>
[[gnu::always_inline]] inline float costOfPlaces(const PlacementGrids<Side>& grids, const CellPlaces<Side>& places, int n)
{
    constexpr int kCells = Side * Side;
    alignas(32) std::array<float, kCells> va;
    const float* a = grids.a.data();
    for (int i = 0; i < kCells; ++i) {
        const int cell = places.cell[i];
        const float tx = places.tx[i];
        const float top = a[cell] + (a[cell + 1] - a[cell]) * tx, bottom = a[cell + Side] + (a[cell + Side + 1] - a[cell + Side]) * tx;
        va[i] = (top + (bottom - top) * places.ty[i]) * places.inside[i]; // × 1 or × 0: exact
    }
    double sumA[kLanes] = {}, squaresA[kLanes] = {};
    for (int i = 0; i < kCells; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            sumA[j] += va[i + j];
    for (int i = 0; i < kCells; i += kLanes)
        for (int j = 0; j < kLanes; ++j)
            squaresA[j] += double(va[i + j]) * va[i + j];
    // b's sums are of whole grey levels, exact in any order.
    std::int32_t sumB = 0, squaresB = 0;
    for (int i = 0; i < kCells; ++i) {
        const std::int32_t valueB = grids.levelsB[i] & places.mask[i];
        sumB += valueB, squaresB += valueB * valueB;
    }
    const float ma = float(laneTotal(sumA) / n), mb = float(double(sumB) / n);
    const float da = float(std::sqrt(std::max(0.0, laneTotal(squaresA) / n - double(ma) * ma)));
    const float db = float(std::sqrt(std::max(0.0, double(squaresB) / n - double(mb) * mb)));
    if ((da < kFlat) != (db < kFlat))
        return 1e9f;
    double total = kPlacementOutsideCost * double(kCells - n);
    if (da >= kFlat) {
        const float ia = 1 / da, ib = 1 / db;
        double lanes[kLanes] = {};
        for (int i = 0; i < kCells; i += kLanes)
            for (int j = 0; j < kLanes; ++j) {
                const float d = (grids.b[i + j] - mb) * ib - (va[i + j] - ma) * ia;
                const float capped = d * d < 1.f ? d * d : 1.f;
                lanes[j] += capped * places.inside[i + j];
            }
        total += laneTotal(lanes);
    }
    return float(total / kCells);
}

} // namespace

template <int Side>
PlacementGrids<Side>::PlacementGrids(const std::array<std::uint8_t, Side * Side>& gridA, const std::array<std::uint8_t, Side * Side>& gridB)
{
    std::copy(gridA.begin(), gridA.end(), a.begin());
    std::copy(gridB.begin(), gridB.end(), b.begin());
    std::copy(gridB.begin(), gridB.end(), levelsB.begin());
}

namespace {

template <int Side>
[[gnu::always_inline]] inline float costAt(const PlacementGrids<Side>& grids, const Placement& p, float aspectA)
{
    CellPlaces<Side> places;
    const int n = placeCells<Side>(p, aspectA, places);
    if (n < kMinInside * Side * Side)
        return 1e9f;
    return costOfPlaces<Side>(grids, places, n);
}

// Built twice on x86-64, the processor picks when the program loads: with AVX2 each vector step
// takes eight cells. Both do the same arithmetic in the same order (AVX2 brings no fused
// multiply-add), so the costs are the same.
#if defined(__x86_64__)
#define AVX2_OR_PLAIN [[gnu::target_clones("avx2", "default")]]
#else
#define AVX2_OR_PLAIN
#endif

AVX2_OR_PLAIN float costAt16(const PlacementGrids<16>& grids, const Placement& p, float aspectA)
{
    return costAt<16>(grids, p, aspectA);
}

AVX2_OR_PLAIN float costAt32(const PlacementGrids<32>& grids, const Placement& p, float aspectA)
{
    return costAt<32>(grids, p, aspectA);
}

} // namespace

template <>
float placementCost<16>(const PlacementGrids<16>& grids, const Placement& p, float aspectA)
{
    return costAt16(grids, p, aspectA);
}

template <>
float placementCost<32>(const PlacementGrids<32>& grids, const Placement& p, float aspectA)
{
    return costAt32(grids, p, aspectA);
}

template <int Side>
void samplePlaced(const std::array<std::uint8_t, Side * Side>& a, const std::array<std::uint8_t, Side * Side>& b, const Placement& p,
                  float aspectA, std::vector<float>& va, std::vector<float>& vb)
{
    const float cosine = std::cos(p.angle), sine = std::sin(p.angle);
    va.resize(Side * Side);
    vb.resize(Side * Side);
    std::size_t n = 0;
    for (int y = 0; y < Side; ++y) {
        // a's values across the row first (a loop the compiler vectorises), then the cells inside kept.
        alignas(32) float values[Side];
        alignas(32) int inside[Side];
        const float py0 = ((y + 0.5f) / Side - 0.5f) * p.height;
        for (int x = 0; x < Side; ++x) {
            const float px0 = ((x + 0.5f) / Side - 0.5f) * p.width * aspectA; // as placePoint
            const float px = p.cx + (px0 * cosine - py0 * sine) / aspectA, py = p.cy + (px0 * sine + py0 * cosine);
            inside[x] = (px >= 0) & (px <= 1) & (py >= 0) & (py <= 1);
            const float fx = clampPlace<Side>(px * Side - 0.5f), fy = clampPlace<Side>(py * Side - 0.5f);
            const int ix = int(fx), iy = int(fy);
            const float tx = fx - float(ix), ty = fy - float(iy);
            const std::uint8_t* q = a.data() + iy * Side + ix;
            const float top = q[0] + (q[1] - q[0]) * tx, bottom = q[Side] + (q[Side + 1] - q[Side]) * tx;
            values[x] = top + (bottom - top) * ty;
        }
        for (int x = 0; x < Side; ++x) {
            va[n] = values[x];
            vb[n] = b[std::size_t(y * Side + x)];
            n += std::size_t(inside[x]);
        }
    }
    va.resize(n);
    vb.resize(n);
}

template void samplePlaced<16>(const std::array<std::uint8_t, 256>&, const std::array<std::uint8_t, 256>&, const Placement&, float,
                               std::vector<float>&, std::vector<float>&);
template void samplePlaced<64>(const std::array<std::uint8_t, 4096>&, const std::array<std::uint8_t, 4096>&, const Placement&, float,
                               std::vector<float>&, std::vector<float>&);
template struct PlacementGrids<16>;
template struct PlacementGrids<32>;

} // namespace similarity
