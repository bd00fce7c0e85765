/*
 * Reduces a video to a short description of frames sampled at kVideoStep, and turns that
 * description into bytes and back. For each sampled picture, describeFrame() averages several
 * centred windows into small square grids with windowGrid() and hashes them with dctHash(). It
 * also notes brightness and contrast, by which hasLittleToShow() tells plain frames from the rest.
 * encodeVideoSequence() and decodeVideoSequence() must agree on one byte layout, so a change to
 * either needs the same change in the other.
 */
#include "VideoSequence.h"

#include "ByteCoding.h"
#include "platform/av/AVAsset.h"
#include "platform/av/AVAssetFrameSampler.h"
#include "platform/graphics/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace DuplicateScan {

namespace {

constexpr int kSide = 32;            // the hashed grid
constexpr int kCoefficientSide = 11; // enough low frequencies for 64 AC coefficients
constexpr int kSampleSide = 128;     // frames are decoded this small
constexpr double kLittleContrast = 6.0;
// Frames past this many are not looked at (two hours at kVideoStep).
constexpr std::size_t kMaxFrames = std::size_t(2 * 3600 / kVideoStep);
// One 64-bit hash for each window, then a byte of contrast and a byte of brightness.
constexpr std::size_t kFrameBytes = kVideoScales * 8 + 2;

using Grid = std::array<float, kSide * kSide>;

// Averages of `count` equal cells covering [begin, begin + length) of `line` (`stride` apart).
void resampleLine(const float* line, int stride, double begin, double length, float* out, int outStride)
{
    // Cells need not match whole pixels. A length of 48 gives cells of 1.5 pixels: the first takes
    // pixel 0 whole and half of pixel 1. A length below 32 also works, with neighbouring cells
    // sharing a pixel.
    const double cell = length / kSide;
    for (int c = 0; c < kSide; ++c) {
        const double from = begin + c * cell, to = from + cell;
        double sum = 0;
        for (int p = int(std::floor(from)); p < int(std::ceil(to)); ++p) {
            // The part of pixel p that lies inside the cell; these parts add up to the cell's
            // length, so dividing by it gives the average.
            const double weight = std::min(to, p + 1.0) - std::max(from, double(p));
            sum += weight * line[p * stride];
        }
        out[c * outStride] = float(sum / cell);
    }
}

// The centred window `fraction` of each side of the grey picture, as kSide × kSide averages.
Grid windowGrid(const std::vector<float>& grey, int width, int height, double fraction)
{
    // The margins are split evenly: half of a width of 128 is 64 pixels, starting at 32. Width and
    // height are squeezed to 32 cells separately, so the grid does not depend on the picture's
    // size or on stretching.
    const double w = width * fraction, h = height * fraction;
    const double x0 = (width - w) / 2, y0 = (height - h) / 2;
    std::vector<float> rows(std::size_t(height) * kSide);
    for (int y = 0; y < height; ++y)
        resampleLine(grey.data() + std::size_t(y) * width, 1, x0, w, rows.data() + std::size_t(y) * kSide, 1);
    Grid grid {};
    // The second pass goes down the columns, hence the stride of kSide. Averaging rows first and
    // columns second gives the same result as averaging whole rectangles, with less work.
    for (int x = 0; x < kSide; ++x)
        resampleLine(rows.data() + x, kSide, y0, h, grid.data() + x, kSide);
    return grid;
}

const std::array<std::array<double, kSide>, kCoefficientSide>& cosines()
{
    // A local static is built once, even when several threads arrive together. Row u holds the
    // DCT-II cosines of frequency u, without scaling factors; adding those would change the
    // hashes.
    static const auto table = [] {
        std::array<std::array<double, kSide>, kCoefficientSide> t {};
        for (int u = 0; u < kCoefficientSide; ++u)
            for (int x = 0; x < kSide; ++x)
                t[u][x] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * kSide));
        return t;
    }();
    return table;
}

std::uint64_t dctHash(const Grid& grid)
{
    const auto& cos = cosines();
    // The transform is done along the rows first, then down the columns, which is far cheaper than
    // a full double sum for each coefficient.
    double rows[kSide][kCoefficientSide];
    for (int y = 0; y < kSide; ++y)
        for (int u = 0; u < kCoefficientSide; ++u) {
            double sum = 0;
            for (int x = 0; x < kSide; ++x)
                sum += grid[std::size_t(y * kSide + x)] * cos[u][x];
            rows[y][u] = sum;
        }
    // The 64 lowest AC coefficients, ordered by u + v, then u.
    std::array<double, 64> coefficients {};
    int n = 0;
    // Starting at order 1 leaves out the (0, 0) term, the overall brightness. Orders 1 to 9 supply
    // 54 coefficients and order 10 the last 10, so neither index goes past 10 and a side of 11 is
    // enough.
    for (int order = 1; order < 2 * kCoefficientSide && n < 64; ++order)
        for (int u = std::max(0, order - kCoefficientSide + 1); u <= std::min(order, kCoefficientSide - 1) && n < 64; ++u) {
            const int v = order - u;
            double sum = 0;
            for (int y = 0; y < kSide; ++y)
                sum += rows[y][u] * cos[v][y];
            coefficients[std::size_t(n++)] = sum;
        }
    std::array<double, 64> sorted = coefficients;
    // nth_element reorders its input, so it works on a copy: a bit's position must still follow
    // the coefficient's. At most 31 values can exceed sorted[32], so at most 31 bits are set.
    std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
    const double median = sorted[32];
    std::uint64_t hash = 0;
    for (int i = 0; i < 64; ++i)
        if (coefficients[std::size_t(i)] > median)
            hash |= std::uint64_t(1) << i;
    return hash;
}

using ByteCoding::append;
using ByteCoding::take;

} // namespace

bool hasLittleToShow(const VideoFrame& frame)
{
    return frame.contrast < kLittleContrast;
}

VideoFrame describeFrame(const QImage& picture)
{
    VideoFrame frame;
    if (picture.isNull())
        return frame;
    const int width = picture.width(), height = picture.height();
    std::vector<float> grey(std::size_t(width) * height);
    if (picture.format() == QImage::Format_Grayscale8) {
        // Copied line by line because QImage may pad its scan lines, while `grey` is packed.
        for (int y = 0; y < height; ++y)
            std::copy_n(picture.constScanLine(y), width, grey.begin() + std::ptrdiff_t(y) * width);
    } else {
        const QImage rgb = convertedOnThisThread(picture, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < width; ++x)
                grey[std::size_t(y) * width + x] = 0.299f * qRed(line[x]) + 0.587f * qGreen(line[x]) + 0.114f * qBlue(line[x]);
        }
    }
    // Window sizes shrink by a constant ratio. If a crop keeps that ratio to the power d of each
    // side, its window k shows what window k + d shows in the uncropped picture, and the
    // alignment's scale shift relies on this.
    double fraction = kVideoLargestWindow;
    for (int k = 0; k < kVideoScales; ++k, fraction *= kVideoScaleRatio) {
        const Grid grid = windowGrid(grey, width, height, fraction);
        frame.hashes[std::size_t(k)] = dctHash(grid);
        // Brightness and contrast come from the last window's grid, so what lies outside that
        // window has no effect on them.
        if (k == kVideoScales - 1) {
            double sum = 0, squares = 0;
            for (float v : grid) {
                sum += v;
                squares += double(v) * v;
            }
            const double mean = sum / grid.size();
            frame.meanLuma = std::uint8_t(std::clamp(std::lround(mean), 0L, 255L));
            // The standard deviation: cells half at 100 and half at 120 have mean 110 and mean
            // square 12200, so the contrast is √(12200 − 12100) = 10. Rounding can push the
            // difference just below 0, where the square root would be NaN.
            frame.contrast = std::uint8_t(std::clamp(std::lround(std::sqrt(std::max(0.0, squares / grid.size() - mean * mean))), 0L, 255L));
        }
    }
    return frame;
}

QByteArray encodeVideoSequence(const VideoSequence& sequence)
{
    QByteArray out;
    // The 12 bytes are the frame count (4) and the duration (8).
    out.reserve(int(12 + sequence.frames.size() * kFrameBytes));
    append(out, std::uint32_t(sequence.frames.size()));
    append(out, sequence.duration);
    for (const VideoFrame& frame : sequence.frames) {
        for (std::uint64_t hash : frame.hashes)
            append(out, hash);
        append(out, frame.contrast);
        append(out, frame.meanLuma);
    }
    return out;
}

std::optional<VideoSequence> decodeVideoSequence(const QByteArray& bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    const char* in = bytes.constData();
    const std::uint32_t count = take<std::uint32_t>(in);
    // The count comes from the bytes, so it is bounded before it sizes anything. The length must
    // then fit exactly, which lets the reads below go without further checks.
    if (count > kMaxFrames || std::size_t(bytes.size()) != 12 + count * kFrameBytes)
        return std::nullopt;
    VideoSequence sequence;
    sequence.duration = take<double>(in);
    // NaN or infinity would upset the later comparisons of durations.
    if (!std::isfinite(sequence.duration))
        return std::nullopt;
    sequence.frames.resize(count);
    for (VideoFrame& frame : sequence.frames) {
        for (std::uint64_t& hash : frame.hashes)
            hash = take<std::uint64_t>(in);
        frame.contrast = take<std::uint8_t>(in);
        frame.meanLuma = take<std::uint8_t>(in);
    }
    return sequence;
}

VideoSequence fingerprintVideoSequence(const QString& path, double duration, QString* error)
{
    VideoSequence sequence;
    // An unusable duration becomes 0, which the matching takes as unknown.
    sequence.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    AVAssetFrameSampler sampler(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(path)));
    sampler.step = kVideoStep;
    sampler.maximumSize = CGSize {double(kSampleSide), double(kSampleSide)};
    sampler.grey = true;
    NSError failure;
    // The callback asks for more frames until kMaxFrames are held, so a longer video is described
    // by its beginning.
    const bool read = sampler.sample([&](double, const QImage& picture) {
        sequence.frames.push_back(describeFrame(picture));
        return sequence.frames.size() < kMaxFrames;
    }, &failure);
    if (!read) {
        // Frames read before a failure are dropped, since they would pass for a shorter video.
        // Without frames the sequence matches nothing.
        sequence.frames.clear();
        if (error)
            *error = failure.localizedDescription();
    }
    return sequence;
}

} // namespace DuplicateScan
