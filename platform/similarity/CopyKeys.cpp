/*
 * Derives from a fingerprint's small grids the hashes that find turned, mirrored, cropped or
 * slightly straightened copies. copyKeysOf() rearranges the luminance grid for the turns and
 * resamples the finer detail grid for the windows; both ways end in dctHashOf(), so the results
 * can be compared with a picture's own hash. Upright windows are resampled in two passes, columns
 * then rows, in an order that lets neighbours share the column pass. Tilted windows are sampled
 * point by point.
 */
#include "platform/similarity/CopyKeys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>

namespace similarity {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;

// The windows must fill the array exactly: 16 + 25 crops, 12 bands and 2 tilted windows make 55. A
// window's position here is its index in CopyKeys::windows, so reordering them changes what
// existing keys mean.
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
                // The first and last places touch the picture's edges: side 0.86 leaves 0.14 free,
                // so the four centres are 0.43, 0.477, 0.523 and 0.57.
                windows[n++] = {side / 2 + free * column / (places - 1), side / 2 + free * row / (places - 1), side, side, 0};
            }
    // Bands: one side kept whole.
    for (float side : {0.84f, 0.72f})
        for (int place = 0; place < 3; ++place) {
            const float centre = side / 2 + (1 - side) * place / 2;
            windows[n++] = {0.5f, centre, 1, side, 0};
            windows[n++] = {centre, 0.5f, side, 1, 0};
        }
    // In a square picture the corners reach about 0.469 from the centre on each axis, so the
    // tilted window stays inside.
    windows[n++] = {0.5f, 0.5f, 0.9f, 0.9f, 2.5f * kDegree};
    windows[n++] = {0.5f, 0.5f, 0.9f, 0.9f, -2.5f * kDegree};
    return windows;
}

template <int Side>
float bilinear(const std::array<std::uint8_t, Side * Side>& grid, float x, float y)
{
    // Cell centres lie at (i + 0.5) / Side, hence the half-cell shift. The upper limit keeps the
    // lower cell at Side - 2 or less, so its right and lower neighbours exist; points past the
    // edge take practically the edge's value.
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
        // With begin 0.14 and length 0.86, sample 0 lies at 0.1467, which gives 8.89: cell 8 and a
        // share of 0.89. The clamp keeps cell + 1 within the grid.
        const float f = std::clamp(position * kDetailSide - 0.5f, 0.f, kDetailSide - 1.001f);
        samples[i] = {int(f), f - int(f)};
    }
    return samples;
}

constexpr int kSamples = 2 * kLumaSide;

// Each row of the 64 × 64 grid sampled at an unturned window's columns: what windows with the
// same columns share.
struct ColumnSamples {
    // No window begins at -1, so the first comparison in copyKeysOf() fails and the columns get
    // sampled.
    float begin = -1, length = -1;
    std::array<float, kDetailSide * kSamples> values{};
};

void sampleColumns(const std::array<float, kDetailSide * kDetailSide>& detail, float begin, float length, ColumnSamples& out)
{
    out.begin = begin;
    out.length = length;
    const auto columns = axisSamples(begin, length);
    std::array<int, kSamples> cell{};
    std::array<float, kSamples> share{};
    for (int x = 0; x < kSamples; ++x)
        cell[std::size_t(x)] = columns[std::size_t(x)].cell, share[std::size_t(x)] = columns[std::size_t(x)].share;
    for (int y = 0; y < kDetailSide; ++y) {
        const float* row = detail.data() + y * kDetailSide;
        float* across = out.values.data() + y * kSamples;
        for (int x = 0; x < kSamples; ++x)
            across[x] = row[cell[std::size_t(x)]] + (row[cell[std::size_t(x)] + 1] - row[cell[std::size_t(x)]]) * share[std::size_t(x)];
    }
}

// The hash of the unturned window whose columns `across` holds: 32 × 32 cells, each the mean of
// 2 × 2 samples, the rows interpolated between the sampled grid rows.
std::uint64_t unturnedWindowHash(const ColumnSamples& across, const Placement& window)
{
    std::array<float, kLumaSide * kLumaSide> luma{};
    const auto rows = axisSamples(window.cy - window.height / 2, window.height);
    for (int y = 0; y < kSamples; ++y) {
        const AxisSample& r = rows[std::size_t(y)];
        const float* top = across.values.data() + r.cell * kSamples;
        const float* bottom = top + kSamples;
        // Sample rows 0 and 1 both add to cell row 0, and each of a cell's four samples is divided
        // by 4, so the sums end as means.
        float* cells = luma.data() + (y / 2) * kLumaSide;
        for (int x = 0; x < kLumaSide; ++x) {
            cells[x] += (top[2 * x] + (bottom[2 * x] - top[2 * x]) * r.share) / 4;
            cells[x] += (top[2 * x + 1] + (bottom[2 * x + 1] - top[2 * x + 1]) * r.share) / 4;
        }
    }
    return dctHashOf(luma);
}

// The hash of the part `window` (turned) of the picture: 32 × 32 cells, each the mean of 2 × 2
// samples of the 64 × 64 grid.
std::uint64_t turnedWindowHash(const ImageFingerprint& print, float aspect, const Placement& window)
{
    std::array<float, kLumaSide * kLumaSide> luma{};
    const float cosine = std::cos(window.angle), sine = std::sin(window.angle);
    for (int y = 0; y < kLumaSide; ++y)
        for (int x = 0; x < kLumaSide; ++x) {
            float sum = 0;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) {
                    float px, py;
                    // The tilt is applied in pixel proportions, which is why the aspect is needed:
                    // turning plain fractions would skew a picture that is not square. Rows and
                    // columns mix here, so column samples cannot be shared.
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
            // Each output cell looks up its source: the swap comes first, then the mirrors act on
            // the source coordinates. Turn 5 on a side of 32 fills the top left cell from x = 31,
            // y = 0, the top right: a quarter turn counter-clockwise.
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

namespace {

// The windows, those with the same columns one after the other.
const std::array<int, kCopyWindowCount>& windowsByColumns()
{
    static const auto order = [] {
        std::array<int, kCopyWindowCount> o{};
        std::iota(o.begin(), o.end(), 0);
        auto columns = [](int k) {
            const Placement& w = kCopyWindows[std::size_t(k)];
            // The same expression as in copyKeysOf(), so equal columns compare equal there.
            // Grouping them brings the 53 upright windows down to 16 column samplings.
            return std::pair{w.cx - w.width / 2, w.width};
        };
        std::stable_sort(o.begin(), o.end(), [&](int x, int y) { return columns(x) < columns(y); });
        return o;
    }();
    return order;
}

} // namespace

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
    // The hash is taken from the luminance already turned, and flat is refreshed with it.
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
    std::array<float, kDetailSide * kDetailSide> detail{};
    std::copy(print.detail.begin(), print.detail.end(), detail.begin());
    auto across = std::make_unique<ColumnSamples>();
    for (int k : windowsByColumns()) {
        const Placement& window = kCopyWindows[std::size_t(k)];
        if (window.angle != 0) {
            keys.windows[std::size_t(k)] = turnedWindowHash(print, aspect, window);
            continue;
        }
        const float begin = window.cx - window.width / 2;
        // An exact comparison is enough: a mismatch costs one more sampling and cannot reuse the
        // wrong columns.
        if (across->begin != begin || across->length != window.width)
            sampleColumns(detail, begin, window.width, *across);
        keys.windows[std::size_t(k)] = unturnedWindowHash(*across, window);
    }
    return keys;
}

} // namespace similarity
