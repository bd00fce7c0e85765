/*
 * Converts pictures between planar 4:2:0 YUV and packed 32-bit RGB in fixed-point integer
 * arithmetic, without scaling. A public call first turns the RGB format into byte offsets and
 * refuses what it cannot handle by returning false before any pixel is written, so the caller can
 * take another route. It then builds one coefficient set for the picture and picks the row loop
 * instantiated for that byte order. The loops read source memory and write straight into the
 * caller's, which must already be large enough. No state is kept between calls.
 */
#include "FastConvert.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace av {

namespace {

struct Layout {
    int r, g, b; // byte offsets in a pixel
};

// Formats with alpha and those with a padding byte share an entry, since the fourth byte is
// ignored on reading and written as 255. `layout` is left unset when the result is false.
bool layoutOf(AVPixelFormat format, Layout* layout)
{
    switch (format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_0RGB: *layout = { 1, 2, 3 }; return true;
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0: *layout = { 2, 1, 0 }; return true;
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB0: *layout = { 0, 1, 2 }; return true;
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0BGR: *layout = { 3, 2, 1 }; return true;
    default: return false;
    }
}

// Q16 coefficients.
struct ToRgb {
    int y, yOffset, rv, gu, gv, bu;
};

// Limited-range luma spans 219 steps and chroma 224, so both are stretched to 255; full range
// needs neither the stretch nor the offset of 16. `gu` and `gv` are stored as positive numbers and
// subtracted in yuvRows.
ToRgb toRgbFor(bool bt709, bool fullRange)
{
    const double ys = fullRange ? 1.0 : 255.0 / 219.0;
    const double cs = fullRange ? 1.0 : 255.0 / 224.0;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    // The cast truncates towards zero, so half is added away from zero to round to nearest:
    // 255/219 becomes 76309.
    auto q = [](double v) { return static_cast<int>(v * 65536.0 + (v >= 0 ? 0.5 : -0.5)); };
    return { q(ys), fullRange ? 0 : 16, q(2 * (1 - kr) * cs), q(2 * (1 - kb) * kb / kg * cs), q(2 * (1 - kr) * kr / kg * cs),
             q(2 * (1 - kb) * cs) };
}

// Valid YUV can lie outside the RGB cube: limited-range BT.601 with Y 235 and V 240 gives a red of
// about 434, which must saturate at 255 instead of wrapping.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The offsets are template arguments so that they are constants inside the pixel loop. One chroma
// sample serves a 2 × 2 block unfiltered; an odd width or height therefore needs chroma planes
// rounded up, 3 samples for 5 pixels.
template <int R, int G, int B>
void yuvRows(const AVFrame* s, uint8_t* dst, int dstStride, const ToRgb& k)
{
    // The four byte offsets 0 to 3 add up to 6, so ARGB order (1, 2, 3) leaves 0 and RGBA order
    // (0, 1, 2) leaves 3.
    constexpr int A = 6 - R - G - B; // the remaining byte: opaque
    const int w = s->width, h = s->height;
    for (int y = 0; y < h; ++y) {
        const uint8_t* yr = s->data[0] + static_cast<ptrdiff_t>(y) * s->linesize[0];
        const uint8_t* ur = s->data[1] + static_cast<ptrdiff_t>(y / 2) * s->linesize[1];
        const uint8_t* vr = s->data[2] + static_cast<ptrdiff_t>(y / 2) * s->linesize[2];
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        for (int x = 0; x < w; ++x) {
            // 32768 is half a unit in Q16 and makes the later shift round. In limited range Y 235
            // gives 219 × 76309 + 32768, which shifts down to 255, and Y 16 gives 0.
            const int yy = (yr[x] - k.yOffset) * k.y + 32768;
            const int u = ur[x >> 1] - 128, v = vr[x >> 1] - 128;
            uint8_t* p = out + 4 * x;
            p[R] = clampByte((yy + k.rv * v) >> 16);
            p[G] = clampByte((yy - k.gu * u - k.gv * v) >> 16);
            p[B] = clampByte((yy + k.bu * u) >> 16);
            p[A] = 255;
        }
    }
}

// Q15 coefficients for limited-range output.
struct ToYuv {
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};

// The inverse of toRgbFor for limited range. Each chroma row sums to about zero, so grey lands on
// 128.
ToYuv toYuvFor(bool bt709)
{
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
    const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
    auto q = [](double v) { return static_cast<int>(v * 32768.0 + (v >= 0 ? 0.5 : -0.5)); };
    const double cb = 0.5 / (1 - kb), cr = 0.5 / (1 - kr);
    return { q(kr * ys), q(kg * ys), q(kb * ys), q(-kr * cb * cs), q(-kg * cb * cs), q(0.5 * cs), q(0.5 * cs), q(-kg * cr * cs), q(-kb * cr * cs) };
}

// Takes two source rows at a time, because they share one chroma row. The chroma planes need (w +
// 1) / 2 samples by (h + 1) / 2 rows.
template <int R, int G, int B>
void rgbRows(const uint8_t* src, int srcStride, int w, int h, uint8_t* const planes[3], const int strides[3], const ToYuv& k)
{
    for (int y = 0; y < h; y += 2) {
        const uint8_t* row0 = src + static_cast<ptrdiff_t>(y) * srcStride;
        // With an odd height the last row stands in for its missing partner in the chroma mean,
        // while `y1` stays null so that no luma row is written past the plane.
        const uint8_t* row1 = y + 1 < h ? row0 + srcStride : row0;
        uint8_t* y0 = planes[0] + static_cast<ptrdiff_t>(y) * strides[0];
        uint8_t* y1 = y + 1 < h ? y0 + strides[0] : nullptr;
        uint8_t* uo = planes[1] + static_cast<ptrdiff_t>(y / 2) * strides[1];
        uint8_t* vo = planes[2] + static_cast<ptrdiff_t>(y / 2) * strides[2];
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row0 + 4 * x;
            // No clamp is needed: the weights are positive and sum to 219/255, so black gives 16
            // and white 235.
            y0[x] = static_cast<uint8_t>((k.yr * p[R] + k.yg * p[G] + k.yb * p[B] + (16 << 15) + 16384) >> 15);
        }
        if (y1)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = row1 + 4 * x;
                y1[x] = static_cast<uint8_t>((k.yr * p[R] + k.yg * p[G] + k.yb * p[B] + (16 << 15) + 16384) >> 15);
            }
        for (int cx = 0; cx < (w + 1) / 2; ++cx) {
            // With an odd width the last column is counted twice: for w = 5 the third sample has
            // x0 = x1 = 4.
            const int x0 = 2 * cx, x1 = std::min(x0 + 1, w - 1);
            const uint8_t *a = row0 + 4 * x0, *b = row0 + 4 * x1, *c = row1 + 4 * x0, *d = row1 + 4 * x1;
            const int r = a[R] + b[R] + c[R] + d[R], g = a[G] + b[G] + c[G] + d[G], bl = a[B] + b[B] + c[B] + d[B];
            // Sums of four: divide by 4 inside the shift.
            uo[cx] = clampByte((k.ur * r + k.ug * g + k.ub * bl + (128 << 17) + 65536) >> 17);
            // Q15 plus two bits for the four pixels makes 17; the bias of 128 and the rounding
            // half are scaled to match.
            vo[cx] = clampByte((k.vr * r + k.vg * g + k.vb * bl + (128 << 17) + 65536) >> 17);
        }
    }
}

} // namespace

bool isFastRgb32(AVPixelFormat format)
{
    Layout layout;
    return layoutOf(format, &layout);
}

bool yuvToRgb32(const AVFrame* source, uint8_t* dst, int dstStride, AVPixelFormat dstFormat)
{
    const auto format = static_cast<AVPixelFormat>(source->format);
    Layout l;
    if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || !layoutOf(dstFormat, &l))
        return false;
    const bool full = format == AV_PIX_FMT_YUVJ420P || source->color_range == AVCOL_RANGE_JPEG;
    // Height decides only for frames that declare no YUV matrix: 720 rows or more read as BT.709,
    // fewer as BT.601. The tags below override it.
    bool bt709 = source->height >= 720;
    if (source->colorspace == AVCOL_SPC_BT709)
        bt709 = true;
    else if (source->colorspace == AVCOL_SPC_BT470BG || source->colorspace == AVCOL_SPC_SMPTE170M)
        bt709 = false;
    else if (source->colorspace != AVCOL_SPC_UNSPECIFIED && source->colorspace != AVCOL_SPC_RGB)
        return false; // other matrices: leave them to libswscale
    const ToRgb k = toRgbFor(bt709, full);
    // The red offset differs in all four layouts, so it alone identifies the byte order.
    if (l.r == 1) yuvRows<1, 2, 3>(source, dst, dstStride, k);
    else if (l.r == 2) yuvRows<2, 1, 0>(source, dst, dstStride, k);
    else if (l.r == 0) yuvRows<0, 1, 2>(source, dst, dstStride, k);
    else yuvRows<3, 2, 1>(source, dst, dstStride, k);
    return true;
}

bool rgb32ToYuv(const uint8_t* src, int srcStride, AVPixelFormat srcFormat, int width, int height, uint8_t* const planes[3],
                const int strides[3], bool hd)
{
    Layout l;
    if (!layoutOf(srcFormat, &l) || width <= 0 || height <= 0)
        return false;
    const ToYuv k = toYuvFor(hd);
    if (l.r == 1) rgbRows<1, 2, 3>(src, srcStride, width, height, planes, strides, k);
    else if (l.r == 2) rgbRows<2, 1, 0>(src, srcStride, width, height, planes, strides, k);
    else if (l.r == 0) rgbRows<0, 1, 2>(src, srcStride, width, height, planes, strides, k);
    else rgbRows<3, 2, 1>(src, srcStride, width, height, planes, strides, k);
    return true;
}

// Only the destination is checked here; the source format and empty sizes are refused by the
// raw-memory overload. The matrix follows `hd`, not the height, and the colour tags of `dst` are
// not touched.
bool rgb32ToYuv(const AVFrame* source, AVFrame* dst, bool hd)
{
    if (dst->format != AV_PIX_FMT_YUV420P || dst->width != source->width || dst->height != source->height)
        return false;
    return rgb32ToYuv(source->data[0], source->linesize[0], static_cast<AVPixelFormat>(source->format), source->width, source->height,
                      dst->data, dst->linesize, hd);
}

} // namespace av
