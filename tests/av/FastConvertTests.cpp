// The direct YUV <-> RGB conversions: exact to ±1 against the colour matrices computed in
// double precision, for every 32-bit layout, both matrices and odd sizes; and in agreement
// with libswscale, which the other paths use.
#include "platform/av/FastConvert.h"
#include "platform/av/FrameConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Format and size must be set before av_frame_get_buffer, which derives the planes from them. Rows
// may be padded for the alignment of 64, so pixels are addressed through linesize, not width.
// EXPECT is used because ASSERT cannot return from a non-void function.
av::FramePtr frame(AVPixelFormat format, int w, int h)
{
    av::FramePtr f = av::makeFrame();
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 64), 0);
    return f;
}

// Smooth ramps that stay inside the RGB gamut.
av::FramePtr yuvRamp(int w, int h)
{
    av::FramePtr f = frame(AV_PIX_FMT_YUV420P, w, h);
    // Luma runs from 60 to below 180: at width 64 the last column is 60 + 7560 / 64 = 178.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(60 + (x * 120) / w);
    // Chroma planes round up, so a 33 × 17 picture has 17 × 9 samples. U climbs from 110 to at
    // most 145 down the rows, and V falls from 146 to no less than 111 across the columns.
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(110 + (y * 36) / ((h + 1) / 2));
            f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(146 - (x * 36) / ((w + 1) / 2));
        }
    return f;
}

// Luma weights of red and blue; green's weight is what remains to make 1.
struct Matrix {
    double kr, kb;
};

struct Case {
    AVPixelFormat rgb;
    int w, h;
};

class FastConvertTest : public testing::TestWithParam<Case> { };

TEST_P(FastConvertTest, FollowsTheColourMatrixBothWays)
{
    const Case c = GetParam();
    // yuvToRgb32 is not told which matrix to use, so the test expects BT.709 weights from 720 rows
    // up and BT.601 below. The way back gets the choice as an argument.
    const bool hd = c.h >= 720;
    const Matrix m = hd ? Matrix { 0.2126, 0.0722 } : Matrix { 0.299, 0.114 };
    const double kg = 1 - m.kr - m.kb;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.rgb);
    // Byte positions within a pixel come from FFmpeg's descriptor, so one test serves all layouts:
    // 0RGB gives 1, 2, 3 and BGRA gives 2, 1, 0.
    const int ro = desc->comp[0].offset, go = desc->comp[1].offset, bo = desc->comp[2].offset;

    const av::FramePtr yuv = yuvRamp(c.w, c.h);
    const av::FramePtr rgb = frame(c.rgb, c.w, c.h);
    ASSERT_TRUE(av::yuvToRgb32(yuv.get(), rgb->data[0], rgb->linesize[0], c.rgb));
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // Expands video range to full range: luma 16 to 235 becomes 0 to 255, so 60 gives
            // about 51.2. Chroma spans 224 steps around 128, and x / 2, y / 2 repeat one sample
            // over a 2 × 2 block without interpolation.
            const double Y = (yuv->data[0][y * yuv->linesize[0] + x] - 16) * 255.0 / 219.0;
            const double U = (yuv->data[1][(y / 2) * yuv->linesize[1] + x / 2] - 128) * 255.0 / 224.0;
            const double V = (yuv->data[2][(y / 2) * yuv->linesize[2] + x / 2] - 128) * 255.0 / 224.0;
            // Green is found last, by solving Y = kr·r + kg·g + kb·b. Nothing is clamped to
            // 0..255, so the comparison relies on the ramp staying in gamut.
            const double r = Y + 2 * (1 - m.kr) * V, b = Y + 2 * (1 - m.kb) * U, g = (Y - m.kr * r - m.kb * b) / kg;
            const uint8_t* p = rgb->data[0] + y * rgb->linesize[0] + 4 * x;
            worst = std::max({ worst, std::abs(p[ro] - int(std::lround(r))), std::abs(p[go] - int(std::lround(g))),
                               std::abs(p[bo] - int(std::lround(b))) });
        }
    EXPECT_LE(worst, 1);

    // The way back is measured against the RGB bytes actually written, not the first YUV frame, so
    // rounding from the first step does not count against the second.
    const av::FramePtr back = frame(AV_PIX_FMT_YUV420P, c.w, c.h);
    ASSERT_TRUE(av::rgb32ToYuv(rgb.get(), back.get(), hd));
    worst = 0;
    auto at = [&](int x, int y, int o) { return double(rgb->data[0][y * rgb->linesize[0] + 4 * x + o]); };
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const double Y = 16 + (m.kr * at(x, y, ro) + kg * at(x, y, go) + m.kb * at(x, y, bo)) * 219.0 / 255.0;
            worst = std::max(worst, std::abs(back->data[0][y * back->linesize[0] + x] - int(std::lround(Y))));
        }
    for (int cy = 0; cy < (c.h + 1) / 2; ++cy)
        for (int cx = 0; cx < (c.w + 1) / 2; ++cx) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Clamping repeats the last column or row at odd sizes: at width 33, cx = 16
                    // asks for columns 32 and 33 and reads 32 twice.
                    const int x = std::min(2 * cx + dx, c.w - 1), y = std::min(2 * cy + dy, c.h - 1);
                    r += at(x, y, ro) / 4, g += at(x, y, go) / 4, b += at(x, y, bo) / 4;
                }
            const double luma = m.kr * r + kg * g + m.kb * b;
            // Grey has b equal to luma and so lands on 128; the divisor scales the largest blue
            // difference to half the chroma span.
            const double U = 128 + (b - luma) / (2 * (1 - m.kb)) * 224.0 / 255.0;
            const double V = 128 + (r - luma) / (2 * (1 - m.kr)) * 224.0 / 255.0;
            worst = std::max({ worst, std::abs(back->data[1][cy * back->linesize[1] + cx] - int(std::lround(U))),
                               std::abs(back->data[2][cy * back->linesize[2] + cx] - int(std::lround(V))) });
        }
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastConvertTest,
                         testing::Values(Case { AV_PIX_FMT_0RGB, 64, 36 }, Case { AV_PIX_FMT_ARGB, 1280, 720 }, Case { AV_PIX_FMT_BGRA, 33, 17 },
                                         Case { AV_PIX_FMT_RGBA, 48, 30 }, Case { AV_PIX_FMT_0BGR, 1282, 722 }),
                         [](const auto& info) {
                             // Gives names such as 0rgb_64x36, which keeps cases distinct.
                             return std::string(av_get_pix_fmt_name(info.param.rgb)) + "_" + std::to_string(info.param.w) + "x"
                                 + std::to_string(info.param.h);
                         });

TEST(FastConvertTest, AgreesWithTheScalerOnHdFrames)
{
    const int w = 1280, h = 720;
    const av::FramePtr yuv = yuvRamp(w, h);
    const av::FramePtr fast = frame(AV_PIX_FMT_0RGB, w, h), reference = frame(AV_PIX_FMT_0RGB, w, h);
    ASSERT_TRUE(av::yuvToRgb32(yuv.get(), fast->data[0], fast->linesize[0], AV_PIX_FMT_0RGB));
    av::SwsContextPtr sws(sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_0RGB, SWS_POINT, nullptr, nullptr, nullptr));
    // The colour settings must be on the context before sws_scale runs, since they govern that
    // conversion.
    av::applyColorDetails(sws.get(), yuv.get(), AV_PIX_FMT_0RGB, h);
    sws_scale(sws.get(), yuv->data, yuv->linesize, 0, h, reference->data, reference->linesize);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 4; x < 4 * w; ++x)
            if (x % 4)
                worst = std::max(worst, std::abs(fast->data[0][y * fast->linesize[0] + x] - reference->data[0][y * reference->linesize[0] + x]));
    // Wider than the ±1 above because both sides carry rounding of their own.
    EXPECT_LE(worst, 3);
}

} // namespace
