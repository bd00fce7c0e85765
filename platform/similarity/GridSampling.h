// GridSampling: reading one reduced image (a square grid of byte cells) at the places where the
// cells of another image fall once the two are aligned. Used by PairComparison.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace similarity {

// Where the other image's frame lies in this image's coordinates along one axis: a point u in
// [0, 1] of the other image is at begin + u × (end − begin) here. {0, 1} is the unmoved frame.
struct AxisMap {
    float begin = 0;
    float end = 1;
    float at(float u) const { return begin + u * (end - begin); }
    bool operator==(const AxisMap&) const = default;
};

inline bool insideFrame(float u) { return u >= -1e-4f && u <= 1 + 1e-4f; }

// For each cell of the other image along one axis that falls inside this image: the cell's
// index, and this image's two neighbouring cells with the weight of the second (linear
// interpolation between cell centres).
template <int Side>
struct AxisTaps {
    int count = 0;
    std::array<int, Side> cell{};
    std::array<int, Side> lower{};
    std::array<float, Side> weight{};

    explicit AxisTaps(AxisMap map)
    {
        for (int i = 0; i < Side; ++i) {
            const float u = map.at((i + 0.5f) / Side);
            if (!insideFrame(u))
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

template <int Side>
using Grid = std::array<std::uint8_t, Side * Side>; // rows top to bottom

// This grid's value where the other image's cell (xs.cell[xi], ys.cell[yi]) falls.
template <int Side>
float sampleGrid(const Grid<Side>& grid, const AxisTaps<Side>& xs, int xi, const AxisTaps<Side>& ys, int yi)
{
    const std::uint8_t* row = grid.data() + static_cast<std::size_t>(ys.lower[yi]) * Side + xs.lower[xi];
    const float tx = xs.weight[xi], ty = ys.weight[yi];
    const float top = row[0] + (row[1] - row[0]) * tx;
    const float bottom = row[Side] + (row[Side + 1] - row[Side]) * tx;
    return top + (bottom - top) * ty;
}

} // namespace similarity
