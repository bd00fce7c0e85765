#include "platform/similarity/CopyKeys.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace similarity {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;

std::array<Placement, kCopyWindowCount> makeWindows()
{
    std::array<Placement, kCopyWindowCount> windows{};
    int n = 0;
    // Crops of both sides, at places a few percent apart (a crop lies within about a third of
    // the spacing of one of them, near enough for its hash).
    for (const auto& [side, places] : {std::pair{0.86f, 4}, std::pair{0.78f, 5}})
        for (int row = 0; row < places; ++row)
            for (int column = 0; column < places; ++column) {
                const float free = 1 - side;
                windows[n++] = {side / 2 + free * column / (places - 1), side / 2 + free * row / (places - 1), side, side, 0};
            }
    // Bands: one side kept whole.
    for (float side : {0.84f, 0.72f})
        for (int place = 0; place < 3; ++place) {
            const float centre = side / 2 + (1 - side) * place / 2;
            windows[n++] = {0.5f, centre, 1, side, 0};
            windows[n++] = {centre, 0.5f, side, 1, 0};
        }
    windows[n++] = {0.5f, 0.5f, 0.9f, 0.9f, 2.5f * kDegree};
    windows[n++] = {0.5f, 0.5f, 0.9f, 0.9f, -2.5f * kDegree};
    return windows;
}

template <int Side>
float bilinear(const std::array<std::uint8_t, Side * Side>& grid, float x, float y)
{
    const float fx = std::clamp(x * Side - 0.5f, 0.f, Side - 1.001f), fy = std::clamp(y * Side - 0.5f, 0.f, Side - 1.001f);
    const int ix = int(fx), iy = int(fy);
    const float tx = fx - ix, ty = fy - iy;
    const std::uint8_t* p = grid.data() + iy * Side + ix;
    const float top = p[0] + (p[1] - p[0]) * tx, bottom = p[Side] + (p[Side + 1] - p[Side]) * tx;
    return top + (bottom - top) * ty;
}

// Where the 2 × kLumaSide samples across a window fall on one axis of the 64 × 64 grid, for
// linear interpolation: the lower cell and the share of the next one.
struct AxisSample {
    int cell;
    float share;
};

std::array<AxisSample, 2 * kLumaSide> axisSamples(float begin, float length)
{
    constexpr int kSamples = 2 * kLumaSide;
    std::array<AxisSample, kSamples> samples{};
    for (int i = 0; i < kSamples; ++i) {
        const float position = begin + length * (i + 0.5f) / kSamples;
        const float f = std::clamp(position * kDetailSide - 0.5f, 0.f, kDetailSide - 1.001f);
        samples[i] = {int(f), f - int(f)};
    }
    return samples;
}

// The hash of the part `window` of the picture: 32 × 32 cells, each the mean of 2 × 2 samples
// of the 64 × 64 grid. An unturned window samples along rows and columns, one axis at a time.
std::uint64_t windowHash(const ImageFingerprint& print, float aspect, const Placement& window)
{
    std::array<float, kLumaSide * kLumaSide> luma{};
    constexpr int kSamples = 2 * kLumaSide;
    if (window.angle == 0) {
        const auto columns = axisSamples(window.cx - window.width / 2, window.width);
        const auto rows = axisSamples(window.cy - window.height / 2, window.height);
        // Each grid row sampled at the window's columns, then the rows interpolated.
        std::array<float, kDetailSide * kSamples> across{};
        for (int y = 0; y < kDetailSide; ++y) {
            const std::uint8_t* row = print.detail.data() + y * kDetailSide;
            for (int x = 0; x < kSamples; ++x) {
                const AxisSample& c = columns[std::size_t(x)];
                across[std::size_t(y * kSamples + x)] = row[c.cell] + (row[c.cell + 1] - row[c.cell]) * c.share;
            }
        }
        for (int y = 0; y < kSamples; ++y) {
            const AxisSample& r = rows[std::size_t(y)];
            const float* top = across.data() + r.cell * kSamples;
            const float* bottom = top + kSamples;
            float* cells = luma.data() + (y / 2) * kLumaSide;
            for (int x = 0; x < kSamples; ++x)
                cells[x / 2] += (top[x] + (bottom[x] - top[x]) * r.share) / 4;
        }
        return dctHashOf(luma);
    }
    const float cosine = std::cos(window.angle), sine = std::sin(window.angle);
    for (int y = 0; y < kLumaSide; ++y)
        for (int x = 0; x < kLumaSide; ++x) {
            float sum = 0;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) {
                    float px, py;
                    placePoint(window, cosine, sine, aspect, (2 * x + sx + 0.5f) / kSamples, (2 * y + sy + 0.5f) / kSamples, px, py);
                    sum += bilinear<kDetailSide>(print.detail, px, py);
                }
            luma[y * kLumaSide + x] = sum / 4;
        }
    return dctHashOf(luma);
}

template <int Side>
std::array<std::uint8_t, Side * Side> turnGrid(const std::array<std::uint8_t, Side * Side>& grid, int turn)
{
    std::array<std::uint8_t, Side * Side> out{};
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            int sx = (turn & 4) ? y : x, sy = (turn & 4) ? x : y;
            if (turn & 1)
                sx = Side - 1 - sx;
            if (turn & 2)
                sy = Side - 1 - sy;
            out[y * Side + x] = grid[sy * Side + sx];
        }
    return out;
}

std::uint64_t hashOfLuma(const std::array<std::uint8_t, kLumaSide * kLumaSide>& grid, bool* flat = nullptr)
{
    std::array<float, kLumaSide * kLumaSide> luma{};
    std::copy(grid.begin(), grid.end(), luma.begin());
    return dctHashOf(luma, flat);
}

} // namespace

const std::array<Placement, kCopyWindowCount> kCopyWindows = makeWindows();

ImageFingerprint turnedGrids(const ImageFingerprint& print, int turn)
{
    if (turn == 0)
        return print;
    ImageFingerprint out = print;
    out.luma = turnGrid<kLumaSide>(print.luma, turn);
    out.detail = turnGrid<kDetailSide>(print.detail, turn);
    out.cb = turnGrid<kChromaSide>(print.cb, turn);
    out.cr = turnGrid<kChromaSide>(print.cr, turn);
    return out;
}

ImageFingerprint turnedPrint(const ImageFingerprint& print, int turn)
{
    if (turn == 0)
        return print;
    ImageFingerprint out = turnedGrids(print, turn);
    out.dctHash = hashOfLuma(out.luma, &out.flat);
    return out;
}

CopyKeys copyKeysOf(const ImageFingerprint& print, float aspect)
{
    CopyKeys keys;
    keys.aspect = aspect;
    keys.turned[0] = print.dctHash;
    for (int t = 1; t < kTurns; ++t)
        keys.turned[t] = hashOfLuma(turnGrid<kLumaSide>(print.luma, t));
    for (int k = 0; k < kCopyWindowCount; ++k)
        keys.windows[k] = windowHash(print, aspect, kCopyWindows[k]);
    return keys;
}

} // namespace similarity
