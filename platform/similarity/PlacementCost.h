// PlacementCost: the alignment cost the copy placement search (CopyMatch) minimises — b's
// luminance cells against a's values where a placement puts them: each cell's squared
// standardised difference capped at 1, kPlacementOutsideCost for each of b's cells outside a.
//
// The search evaluates it some hundred times per pair on the same two grids, so the grids are
// turned into floats once (PlacementGrids) and each evaluation works in loops the compiler
// vectorises: the places of all of b's cells first, then a's values there, then the sums. The
// per-cell arithmetic is the one-cell-at-a-time definition's, bit for bit; b's sums are exact
// (whole grey levels), a's and the cost's run in eight fixed lanes of doubles, so a cost may
// differ from a one-lane sum in its last bit at most, and is the same on every processor.
//
// Results: 0 = the same pattern, an unrelated pair ≈ 0.6–0.7; 1e9 when fewer than 85 % of b's
// cells fall inside a, or only one of the two has structure (deviation below 2 grey levels).
// Thread: any; pure. Cost: about 3 µs per evaluation on 32 × 32 cells, 0.8 µs on 16 × 16 (one
// core, AVX2).
#pragma once

#include "platform/similarity/CopyKeys.h"

#include <array>
#include <cstdint>
#include <vector>

namespace similarity {

inline constexpr float kPlacementOutsideCost = 0.5f;

// a's and b's luminance grids (Side × Side, rows top to bottom) as floats.
template <int Side>
struct PlacementGrids {
    std::array<float, Side * Side> a, b;
    std::array<std::int32_t, Side * Side> levelsB; // b again, for exact integer sums
    PlacementGrids(const std::array<std::uint8_t, Side * Side>& gridA, const std::array<std::uint8_t, Side * Side>& gridB);
};

// The cost of b at p in a (aspectA = a's width / height).
template <int Side>
float placementCost(const PlacementGrids<Side>& grids, const Placement& p, float aspectA);

// a's values where b's cells fall (cell centres, bilinear between a's cell centres), for the cells
// that fall inside a, and those cells' own values, row by row: what the judgement after the search
// compares. Side 16 (chroma) or 64 (detail).
template <int Side>
void samplePlaced(const std::array<std::uint8_t, Side * Side>& a, const std::array<std::uint8_t, Side * Side>& b, const Placement& p,
                  float aspectA, std::vector<float>& va, std::vector<float>& vb);

extern template void samplePlaced<16>(const std::array<std::uint8_t, 256>&, const std::array<std::uint8_t, 256>&, const Placement&, float,
                                      std::vector<float>&, std::vector<float>&);
extern template void samplePlaced<64>(const std::array<std::uint8_t, 4096>&, const std::array<std::uint8_t, 4096>&, const Placement&, float,
                                      std::vector<float>&, std::vector<float>&);
extern template struct PlacementGrids<16>;
extern template struct PlacementGrids<32>;
template <>
float placementCost<16>(const PlacementGrids<16>& grids, const Placement& p, float aspectA);
template <>
float placementCost<32>(const PlacementGrids<32>& grids, const Placement& p, float aspectA);

} // namespace similarity
