/*
 * Draws frames turned by quarter turns or mirrored, at a requested size. A transform is first
 * reduced to a start corner and integer steps, which hold for a picture of any size. Drawing then
 * scales the frame unturned and copies the pixels along those steps; with no turn it scales
 * straight into the destination. The scaler and scratch memory belong to the caller and are reused
 * from call to call, so concurrent draws need their own.
 */
#include "FrameRenderer.h"

#include "FrameConversion.h"

#include <cmath>
#include <cstring>

namespace av {

std::optional<GridTransform> gridTransformOf(const CGAffineTransform& t)
{
    // Only the signs are kept: scale comes from the drawn size and translation does not matter.
    auto sign = [](double v) { return std::fabs(v) < 1e-9 ? 0.0 : (v > 0 ? 1.0 : -1.0); };
    const CGAffineTransform l { sign(t.a), sign(t.b), sign(t.c), sign(t.d), 0, 0 };
    const bool straight = l.a != 0 && l.d != 0 && l.b == 0 && l.c == 0;
    const bool turned = l.a == 0 && l.d == 0 && l.b != 0 && l.c != 0;
    if (!straight && !turned)
        return std::nullopt;

    // Work the pixel mapping out on a small picture: 3 × 5 stored pixels.
    const double wi = 3, hi = 5;
    const double w = turned ? hi : wi, h = turned ? wi : hi;
    const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, wi, hi), l);
    const CGAffineTransform inverse = CGAffineTransformInvert(l);
    // Maps an output pixel's centre back to its source pixel, flipping v because rows run down
    // while the transform's y runs up. For a = -1, d = 1, output (0, 0) comes from (2, 0) and (1,
    // 0) from (1, 0), so stepXu is -1.
    auto sourceOf = [&](int u, int v) {
        const CGPoint q { u + 0.5 + box.origin.x, (h - v - 0.5) + box.origin.y };
        const CGPoint p = CGPointApplyAffineTransform(q, inverse);
        return std::pair<int, int>(static_cast<int>(std::lround(p.x - 0.5)), static_cast<int>(std::lround(hi - p.y - 0.5)));
    };
    (void)w;
    const auto [x00, y00] = sourceOf(0, 0);
    const auto [x10, y10] = sourceOf(1, 0);
    const auto [x01, y01] = sourceOf(0, 1);
    GridTransform g;
    g.swap = turned;
    // The start is a corner, so anything but 0 means the last index, whatever the real size.
    g.startX = x00 == 0 ? 0 : 1;
    g.startY = y00 == 0 ? 0 : 1;
    g.stepXu = x10 - x00;
    g.stepYu = y10 - y00;
    g.stepXv = x01 - x00;
    g.stepYv = y01 - y00;
    return g;
}

bool Scaler::convert(const AVFrame* source, uint8_t* const dst[4], const int dstStride[4], AVPixelFormat dstFormat, int dstW, int dstH)
{
    SwsContext* sws = sws_getCachedContext(m_sws.release(), source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                           dstW, dstH, dstFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_sws.reset(sws);
    if (!sws)
        return false;
    // Repeated for a reused scaler, as the next frame may carry other colour tags.
    applyColorDetails(sws, source, dstFormat, dstH);
    return sws_scale(sws, source->data, source->linesize, 0, source->height, dst, dstStride) > 0;
}

bool drawFrame(const AVFrame* source, const GridTransform& grid, uint8_t* dst, int dstStride, AVPixelFormat dstFormat, int dstW,
               int dstH, Scaler& scaler, std::vector<uint8_t>& scratch)
{
    if (grid.isIdentity()) {
        uint8_t* planes[4] = { dst, nullptr, nullptr, nullptr };
        const int strides[4] = { dstStride, 0, 0, 0 };
        return scaler.convert(source, planes, strides, dstFormat, dstW, dstH);
    }
    // The scaled, unturned size: a 1080 × 1920 output with `swap` needs 1920 × 1080 here.
    const int wi = grid.swap ? dstH : dstW;
    const int hi = grid.swap ? dstW : dstH;
    scratch.resize(static_cast<size_t>(wi) * hi * 4);
    uint8_t* planes[4] = { scratch.data(), nullptr, nullptr, nullptr };
    const int strides[4] = { wi * 4, 0, 0, 0 };
    if (!scaler.convert(source, planes, strides, dstFormat, wi, hi))
        return false;
    const auto* pixels = reinterpret_cast<const uint32_t*>(scratch.data());
    for (int v = 0; v < dstH; ++v) {
        // With a = 0, b = 1, c = -1, d = 0 and that size, row v starts at x = 1919 - v, y = 0 and
        // walks down the source column.
        int x = grid.startX * (wi - 1) + v * grid.stepXv;
        int y = grid.startY * (hi - 1) + v * grid.stepYv;
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(v) * dstStride);
        for (int u = 0; u < dstW; ++u) {
            row[u] = pixels[static_cast<ptrdiff_t>(y) * wi + x];
            x += grid.stepXu;
            y += grid.stepYu;
        }
    }
    return true;
}

} // namespace av
