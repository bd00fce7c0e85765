/*
 * Scales images in two ways. The careful path converts to a 32-bit format, shrinks large images by
 * whole blocks, then filters rows and columns separately with precomputed fixed-point weights, and
 * finally repairs the alpha byte. The quick path reads four source pixels for each output pixel
 * and averages them. The passes step through four bytes a pixel, so the conversion has to come
 * before them.
 */
#include "Resample.h"

#include "PixelBuffer.h"
#include "PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A weight of 1.0 is stored as 1 << 22 = 4194304.
constexpr int kPrecision = 22;   // fixed-point bits of the filter weights
constexpr double kLanczosSupport = 3.0;

double sinc(double x)
{
    // The limit at zero, where the division below would give NaN.
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

// The wide sinc fades the narrow one out to zero at a distance of 3, where the filter ends.
double lanczos3(double x)
{
    return (x > -kLanczosSupport && x < kLanczosSupport) ? sinc(x) * sinc(x / kLanczosSupport) : 0.0;
}

// For each output position: the first input position and the fixed-point weights of the inputs
// it reads (every position has `taps` weights, zero-padded).
struct Filter {
    int taps = 0;
    std::vector<int> first;
    std::vector<int32_t> weights;
};

// Builds the weights for one axis. When shrinking, the filter is stretched by the reduction: 8000
// to 2000 has scale 4, support 12 and 25 taps. When enlarging it keeps its own width, support 3
// and 7 taps.
Filter makeFilter(int inSize, int outSize)
{
    const double scale = double(inSize) / outSize;
    const double filterScale = std::max(scale, 1.0);
    const double support = kLanczosSupport * filterScale;
    Filter f;
    f.taps = int(std::ceil(support)) * 2 + 1;
    f.first.resize(size_t(outSize));
    f.weights.assign(size_t(outSize) * size_t(f.taps), 0);
    std::vector<double> w(size_t(f.taps));
    for (int i = 0; i < outSize; ++i) {
        // Halving puts output 0 at centre 1.0, the border between input pixels 0 and 1, so both
        // weigh the same.
        const double center = (i + 0.5) * scale;   // pixel j spans [j, j + 1)
        // The window is cut off at the image edges; dividing by `total` below makes up for the
        // weights lost there.
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), inSize);
        double total = 0;
        int n = 0;
        for (int j = lo; j < hi && n < f.taps; ++j, ++n) {
            w[size_t(n)] = lanczos3((j + 0.5 - center) / filterScale);
            total += w[size_t(n)];
        }
        f.first[size_t(i)] = lo;
        int32_t* out = &f.weights[size_t(i) * size_t(f.taps)];
        // Scaling by the total makes the weights add up to about 1 << 22, so a flat area keeps its
        // value. Slots past `n` stay zero.
        for (int k = 0; k < n; ++k)
            out[k] = int32_t(std::lround(w[size_t(k)] / (total != 0 ? total : 1) * (1 << kPrecision)));
    }
    return f;
}

// Expects a sum that already includes half a unit, so the shift rounds to nearest. The limits are
// needed because negative lobes can take a sum below 0 or above 255.
inline uint8_t clamp8(int64_t v)
{
    v >>= kPrecision;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Averages blocks of kx by ky pixels (partial blocks at the right and bottom edges average the
// pixels they have).
QImage boxReduce(const QImage& src, int kx, int ky)
{
    const int w = src.width(), h = src.height();
    // Rounded up so that no edge pixels are dropped: 10 pixels in blocks of 4 give 3 columns, the
    // last averaging 2 pixels.
    const int ow = (w + kx - 1) / kx, oh = (h + ky - 1) / ky;
    QImage out = graphics_detail::newImage(QSize(ow, oh), src.format());
    if (out.isNull())
        return {};
    // One running sum per channel and output column. 32 bits hold blocks of up to about 16.8
    // million pixels of value 255.
    std::vector<uint32_t> sum(size_t(ow) * 4);
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(sum.begin(), sum.end(), 0);
        const int y0 = oy * ky, y1 = std::min(h, y0 + ky);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* row = src.constScanLine(y);
            for (int ox = 0; ox < ow; ++ox) {
                const int x0 = ox * kx, x1 = std::min(w, x0 + kx);
                uint32_t* s = &sum[size_t(ox) * 4];
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = row + size_t(x) * 4;
                    s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += p[3];
                }
            }
        }
        uint8_t* dst = out.scanLine(oy);
        for (int ox = 0; ox < ow; ++ox) {
            // Counts the pixels really in the block, which is smaller at the right and bottom
            // edges; adding half the count rounds to nearest.
            const uint32_t count = uint32_t((std::min(w, ox * kx + kx) - ox * kx) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                dst[ox * 4 + c] = uint8_t((sum[size_t(ox) * 4 + c] + count / 2) / count);
        }
    }
    return out;
}

// Resizes the width only. Every row uses the same weights, so the filter is built once.
QImage horizontalPass(const QImage& src, int outWidth)
{
    const Filter f = makeFilter(src.width(), outWidth);
    QImage out = graphics_detail::newImage(QSize(outWidth, src.height()), src.format());
    if (out.isNull())
        return {};
    const int64_t half = int64_t(1) << (kPrecision - 1);
    for (int y = 0; y < src.height(); ++y) {
        const uint8_t* row = src.constScanLine(y);
        uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < outWidth; ++x) {
            const int32_t* w = &f.weights[size_t(x) * size_t(f.taps)];
            const uint8_t* p = row + size_t(f.first[size_t(x)]) * 4;
            // Near the right edge the fixed tap count would run past the row, even though the
            // extra weights are zero.
            const int taps = std::min(f.taps, src.width() - f.first[size_t(x)]);
            int64_t a0 = half, a1 = half, a2 = half, a3 = half;
            for (int k = 0; k < taps; ++k, p += 4) {
                a0 += int64_t(w[k]) * p[0];
                a1 += int64_t(w[k]) * p[1];
                a2 += int64_t(w[k]) * p[2];
                a3 += int64_t(w[k]) * p[3];
            }
            uint8_t* d = dst + size_t(x) * 4;
            d[0] = clamp8(a0), d[1] = clamp8(a1), d[2] = clamp8(a2), d[3] = clamp8(a3);
        }
    }
    return out;
}

// Resizes the height only, adding whole weighted source rows into an accumulator so that memory is
// read along rows rather than down columns.
QImage verticalPass(const QImage& src, int outHeight)
{
    const Filter f = makeFilter(src.height(), outHeight);
    QImage out = graphics_detail::newImage(QSize(src.width(), outHeight), src.format());
    if (out.isNull())
        return {};
    const size_t n = size_t(src.width()) * 4;
    // 32 bits are enough here: 255 * 4194304 is about 1.07 billion, half of the int32 range, which
    // leaves room for the overshoot of the lobes.
    std::vector<int32_t> acc(n);
    for (int y = 0; y < outHeight; ++y) {
        std::fill(acc.begin(), acc.end(), int32_t(1) << (kPrecision - 1));
        const int32_t* w = &f.weights[size_t(y) * size_t(f.taps)];
        const int first = f.first[size_t(y)];
        const int taps = std::min(f.taps, src.height() - first);
        for (int k = 0; k < taps; ++k) {
            // Padding and zero crossings add nothing, so a whole row of work is skipped.
            if (w[k] == 0)
                continue;
            const uint8_t* row = src.constScanLine(first + k);
            const int32_t wk = w[k];
            for (size_t i = 0; i < n; ++i)
                acc[i] += wk * int32_t(row[i]);
        }
        uint8_t* dst = out.scanLine(y);
        for (size_t i = 0; i < n; ++i)
            dst[i] = clamp8(acc[i]);
    }
    return out;
}

// Lanczos lobes may push a colour above its alpha; keep premultiplied pixels valid.
void fixAlpha(QImage& image)
{
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Without alpha the fourth byte was filtered like a colour; it is set back to fully
            // opaque.
            if (!premultiplied) {
                p[x] |= 0xFF000000u;
                continue;
            }
            const int a = qAlpha(p[x]);
            p[x] = qRgba(std::min(qRed(p[x]), a), std::min(qGreen(p[x]), a), std::min(qBlue(p[x]), a), a);
        }
    }
}

} // namespace

QImage resampleImage(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    // Premultiplied colours are already weighted by their alpha, so the hidden colour of
    // transparent pixels does not bleed into their neighbours.
    const QImage::Format format =
        source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage image = convertedOnThisThread(source, format);
    if (image.isNull() || image.size() == size)
        return image;

    // Whole-block averaging first for large reductions, leaving a 4x-8x step for the Lanczos
    // pass: a box filter alone lets fine patterns through as moire.
    const int kx = std::max(1, int(double(image.width()) / size.width() / 4.0));
    const int ky = std::max(1, int(double(image.height()) / size.height() / 4.0));
    // Each axis has its own factor, truncated: 8000 to 1000 gives 8 / 4 = 2, leaving 4000 for
    // Lanczos to reduce by 4, while 7000 to 1000 gives 1 and skips the averaging on that axis.
    if (kx > 1 || ky > 1)
        image = boxReduce(image, kx, ky);
    // Then the Lanczos passes, horizontal and vertical.
    if (!image.isNull() && image.width() != size.width())
        image = horizontalPass(image, size.width());
    if (!image.isNull() && image.height() != size.height())
        image = verticalPass(image, size.height());
    // Runs even if only the box step or one pass was needed.
    if (!image.isNull())
        fixAlpha(image);
    return image;
}

QImage sampleImage(const QImage& source, QSize size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    const QImage::Format format =
        source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage out(size, format);
    if (out.isNull())
        return {};
    // Two sample positions per output pixel along each axis, at its quarters.
    const auto positions = [](int from, int to) {
        std::vector<std::pair<int, int>> samples(static_cast<size_t>(to));
        // From 100 to 10, output 0 covers inputs 0 to 9 and reads 100 / 40 = 2 and 300 / 40 = 7.
        // The minimum keeps the index inside the source.
        for (int i = 0; i < to; ++i)
            samples[size_t(i)] = {std::min(from - 1, int((4.0 * i + 1) * from / (4.0 * to))), std::min(from - 1, int((4.0 * i + 3) * from / (4.0 * to)))};
        return samples;
    };
    const auto columns = positions(source.width(), size.width());
    const auto rows = positions(source.height(), size.height());
    // A source row in the output's format: as stored, or converted alone (a row is too small
    // for Qt to split the conversion across threads).
    const auto row = [&](int y) {
        const QImage line(source.constScanLine(y), source.width(), 1, source.bytesPerLine(), source.format());
        return source.format() == format ? line : line.convertToFormat(format);
    };
    for (int y = 0; y < size.height(); ++y) {
        // Both rows stay in named images because `r0` and `r1` point into them; a converted row
        // would be freed with a temporary.
        const QImage top = row(rows[size_t(y)].first);
        const QImage bottom = row(rows[size_t(y)].second);
        const auto* r0 = reinterpret_cast<const QRgb*>(top.constScanLine(0));
        const auto* r1 = reinterpret_cast<const QRgb*>(bottom.constScanLine(0));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const auto [x0, x1] = columns[size_t(x)];
            const QRgb a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            // Two channels at a time, each in 16 bits of a 64-bit lane.
            const auto spread = [](QRgb p) { return (quint64(p & 0xFF00FF00u) << 24) | (p & 0x00FF00FFu); };
            // Four bytes plus the rounding 2 make at most 1022, which fits a 16-bit lane, so no
            // channel carries into the next.
            const quint64 sum = spread(a) + spread(b) + spread(c) + spread(d) + 0x0002000200020002ull;
            // The shift divides by four and the mask clears the bits that slid in from the lane
            // above.
            const quint64 mean = (sum >> 2) & 0x00FF00FF00FF00FFull;
            line[x] = QRgb((mean >> 24) & 0xFF00FF00u) | QRgb(mean & 0x00FF00FFu);
        }
    }
    return out;
}
