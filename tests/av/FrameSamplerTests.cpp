// AVAssetFrameSampler on real clips: one picture per step over the whole movie, upright, at the
// size asked, in colour or as brightness.
#include "TestClips.h"
#include "platform/av/AVAssetFrameSampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

AVAssetPtr assetOf(TestClip clip) { return AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(clip))); }

struct Sampled {
    std::vector<double> times;
    std::vector<QImage> pictures;
};

Sampled sampleAll(TestClip clip, bool grey, CGSize maximum = {128, 128})
{
    AVAssetFrameSampler sampler(assetOf(clip));
    sampler.step = 0.25;
    sampler.maximumSize = maximum;
    sampler.grey = grey;
    Sampled out;
    NSError error;
    const bool read = sampler.sample([&](double t, const QImage& picture) {
        out.times.push_back(t);
        out.pictures.push_back(picture);
        return true;
    }, &error);
    EXPECT_TRUE(read) << error.localizedDescription().toStdString();
    return out;
}

// Full-range brightness (BT.601, as these small clips are tagged) of the pure colours they show.
constexpr int kRedLuma = 76;
constexpr int kBlueLuma = 29;

TEST(FrameSamplerTest, OnePictureAStepInColourOrBrightness)
{
    struct Case {
        const char* name;
        bool grey;
    };
    for (const Case& c : {Case {"colour", false}, Case {"grey", true}}) {
        SCOPED_TRACE(c.name);
        // 160x120 at 10 fps: 1 s red, then 1 s blue.
        const Sampled s = sampleAll(TestClip::ColorSwitch, c.grey);
        ASSERT_EQ(s.times.size(), 8u);
        for (std::size_t k = 0; k < s.times.size(); ++k) {
            EXPECT_DOUBLE_EQ(s.times[k], 0.25 * double(k));
            const QImage& p = s.pictures[k];
            ASSERT_EQ(p.size(), QSize(128, 96));
            EXPECT_EQ(p.format(), c.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            const bool red = s.times[k] < 1.0;
            const QRgb centre = p.pixel(64, 48);
            if (c.grey) {
                // Brightness on the full 0-255 scale, not video's 16-235.
                EXPECT_NEAR(qGray(centre), red ? kRedLuma : kBlueLuma, 4) << "at " << s.times[k];
            } else {
                EXPECT_GT(red ? qRed(centre) : qBlue(centre), 200) << "at " << s.times[k];
                EXPECT_LT(red ? qBlue(centre) : qRed(centre), 60) << "at " << s.times[k];
            }
        }
    }
}

TEST(FrameSamplerTest, GreyPicturesAreTurnedUpright)
{
    // Stored 160x90, left half red, right half blue, shown turned a quarter clockwise.
    const Sampled s = sampleAll(TestClip::Portrait, true, {64, 64});
    ASSERT_FALSE(s.pictures.empty());
    for (const QImage& p : s.pictures) {
        ASSERT_EQ(p.size(), QSize(36, 64));
        EXPECT_NEAR(qGray(p.pixel(18, 4)), kRedLuma, 4);
        EXPECT_NEAR(qGray(p.pixel(18, 60)), kBlueLuma, 4);
    }
}

} // namespace
