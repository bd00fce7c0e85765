// The vectorised placement cost against its one-cell-at-a-time definition, on a table of
// placements: inside, shifted, turned, scaled, stretched, along a's edges, mostly outside, flat.
#include "platform/similarity/PlacementCost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace similarity;

// Cells are stored row by row, so the cell in column x of row y is at y * Side + x.
template <int Side>
using Grid = std::array<std::uint8_t, Side * Side>;

// Each of b's cells in turn: a's value there (bilinear between cell centres) if the cell's centre
// lies inside a, then capped standardised differences, kPlacementOutsideCost for cells outside.
template <int Side>
float referenceCost(const Grid<Side>& a, const Grid<Side>& b, const Placement& p, float aspectA)
{
    constexpr std::size_t kCells = Side * Side;
    // Maps b's unit square into a's. A step along u moves by (xu, yu) and a step along v by (xv,
    // yv); aspectA, a's width over its height, keeps the rotation a true one although both axes of
    // a run from 0 to 1.
    const float cosine = std::cos(p.angle), sine = std::sin(p.angle);
    const float xu = p.width * cosine, xv = -p.height * sine / aspectA;
    const float yu = p.width * aspectA * sine, yv = p.height * cosine;
    // Puts b's middle, u = v = 0.5, on (cx, cy). With cx 0.5, width 0.8 and no rotation, x0 is 0.1
    // and b spans 0.1 to 0.9 of a.
    const float x0 = p.cx - 0.5f * (xu + xv), y0 = p.cy - 0.5f * (yu + yv);
    std::vector<float> va, vb;
    double sumA = 0, squaresA = 0, sumB = 0, squaresB = 0;
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const float u = (x + 0.5f) / Side, v = (y + 0.5f) / Side;
            const float px = x0 + u * xu + v * xv, py = y0 + u * yu + v * yv;
            if (px < 0 || px > 1 || py < 0 || py > 1)
                continue;
            // Positions are measured between cell centres, hence the half cell taken off. The
            // upper limit keeps ix and iy at Side - 2 or less, so that the neighbours q[1] and
            // q[Side + 1] exist: for 16 cells, 14.999 gives 14 and its neighbour 15.
            const float fx = std::clamp(px * Side - 0.5f, 0.f, Side - 1.001f), fy = std::clamp(py * Side - 0.5f, 0.f, Side - 1.001f);
            const int ix = int(fx), iy = int(fy);
            const float tx = fx - ix, ty = fy - iy;
            const std::uint8_t* q = a.data() + iy * Side + ix;
            const float top = q[0] + (q[1] - q[0]) * tx, bottom = q[Side] + (q[Side + 1] - q[Side]) * tx;
            va.push_back(top + (bottom - top) * ty);
            vb.push_back(b[std::size_t(y * Side + x)]);
            sumA += va.back(), squaresA += double(va.back()) * va.back();
            sumB += vb.back(), squaresB += double(vb.back()) * vb.back();
        }
    const std::size_t n = va.size();
    // At least 85% of b's cells must lie inside a: 218 of 256, or 871 of 1024. Below that, 1e9
    // marks the placement as unusable.
    if (n < 0.85f * kCells)
        return 1e9f;
    const float ma = float(sumA / n), mb = float(sumB / n);
    // Rounding can push the variance of a flat grid slightly below zero; the max keeps the square
    // root from returning NaN.
    const float da = float(std::sqrt(std::max(0.0, squaresA / n - double(ma) * ma)));
    const float db = float(std::sqrt(std::max(0.0, squaresB / n - double(mb) * mb)));
    // A deviation under 2 counts as flat. If just one side is flat the two cannot be compared; if
    // both are, the division by the deviation is skipped and only cells outside add to the cost.
    if ((da < 2) != (db < 2))
        return 1e9f;
    double total = kPlacementOutsideCost * double(kCells - n);
    if (da >= 2)
        for (std::size_t i = 0; i < n; ++i) {
            // Subtracting the mean and dividing by the deviation cancels a change in brightness or
            // contrast. The cap in the next step lets no single cell add more than 1.
            const float d = (vb[i] - mb) * (1 / db) - (va[i] - ma) * (1 / da);
            total += std::min(d * d, 1.f);
        }
    // Divides by all cells, not just those inside, so that costs of placements with different
    // overlap stay comparable.
    return float(total / kCells);
}

// A smooth pattern with grain, different for each seed.
template <int Side>
Grid<Side> pattern(int seed)
{
    Grid<Side> grid{};
    std::uint32_t state = 2654435761u * std::uint32_t(seed + 1);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // The top four bits of the state add grain of 0 to 15. With waves of at most ±100 the
            // values stay between 28 and 243, so the clamp does not flatten the pattern.
            state = state * 1664525u + 1013904223u;
            const double wave = 60 * std::sin(0.37 * x * (seed + 1) + 0.21 * y) + 40 * std::cos(0.15 * x - 0.43 * y * (seed + 2));
            grid[std::size_t(y * Side + x)] = std::uint8_t(std::clamp(128 + wave + double(state >> 28), 0.0, 255.0));
        }
    return grid;
}

struct Row {
    const char* name;
    Placement placement;
    float aspectA = 1;
    bool flatB = false;
    bool beyondA = false; // expected: too few of b's cells inside a
};

constexpr float kDegree = 3.14159265f / 180;

// Two rows sit on either side of the 85% rule. With 16 cells a side, cx 0.45 loses one column and
// keeps 240 cells, whereas cx 0.1 keeps ten columns, 160 cells, and is rejected.
const Row kRows[] = {
    {.name = "the whole of a", .placement = {}},
    {.name = "a middle crop", .placement = {0.5f, 0.5f, 0.8f, 0.8f, 0}},
    {.name = "shifted by a little", .placement = {0.47f, 0.53f, 0.9f, 0.88f, 0}},
    {.name = "turned by 4 degrees", .placement = {0.5f, 0.5f, 0.86f, 0.86f, 4 * kDegree}},
    {.name = "turned the other way, a wide a", .placement = {0.52f, 0.49f, 0.8f, 0.9f, -5.5f * kDegree}, .aspectA = 1.5f},
    {.name = "stretched, a tall a", .placement = {0.5f, 0.5f, 0.9f, 0.95f, 1 * kDegree}, .aspectA = 0.75f},
    {.name = "a little outside a's left edge", .placement = {0.45f, 0.5f, 1, 1, 0}},
    {.name = "cells on a's edges exactly", .placement = {0.5f, 0.5f, 1, 1, 0.5f * kDegree}},
    {.name = "larger than a", .placement = {0.5f, 0.5f, 1.06f, 1.04f, 0}},
    {.name = "mostly outside a", .placement = {0.1f, 0.5f, 1, 1, 0}, .beyondA = true},
    {.name = "b flat, a not", .placement = {0.5f, 0.5f, 0.9f, 0.9f, 0}, .flatB = true},
};

template <int Side>
void checkRows()
{
    for (const Row& row : kRows)
        for (int seed : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed) + ", side " + std::to_string(Side));
            const Grid<Side> a = pattern<Side>(seed);
            // Seed 0 compares a with itself and seed 1 with an unrelated pattern, so both low and
            // high costs are checked.
            Grid<Side> b = seed == 0 ? a : pattern<Side>(seed + 5);
            if (row.flatB)
                b.fill(90);
            const float expected = referenceCost<Side>(a, b, row.placement, row.aspectA);
            const float cost = placementCost<Side>(PlacementGrids<Side>(a, b), row.placement, row.aspectA);
            EXPECT_FLOAT_EQ(cost, expected); // the same up to the sum's last bits
            EXPECT_EQ(cost == 1e9f, row.beyondA || row.flatB);
        }
}

TEST(PlacementCost, AgreesWithTheCellByCellDefinitionOn16Cells) { checkRows<16>(); }

TEST(PlacementCost, AgreesWithTheCellByCellDefinitionOn32Cells) { checkRows<32>(); }

TEST(PlacementCost, IsZeroForAPictureOnItselfAndHighForAnUnrelatedOne)
{
    const Grid<32> a = pattern<32>(3), other = pattern<32>(9);
    EXPECT_LT(placementCost<32>(PlacementGrids<32>(a, a), {}, 1), 1e-6f);
    // With no cell outside, the cost cannot exceed 1, which puts 0.3 in perspective.
    EXPECT_GT(placementCost<32>(PlacementGrids<32>(a, other), {}, 1), 0.3f);
}

} // namespace
