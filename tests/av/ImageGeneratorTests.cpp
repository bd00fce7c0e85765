// AVAssetImageGenerator on real clips: the frame at a time, its orientation, its failures.
#include "TestClips.h"
#include "platform/av/AVAssetImageGenerator.h"

#include <gtest/gtest.h>

namespace {

// Asks AVAssetImageGenerator for single stills from real clips and checks their size, the colour
// at chosen pixels, the time reported back and the error given. Tests build their own generators,
// so a transform flag or size limit set in one check cannot affect another. Damaged and
// pictureless inputs share one parameterised test, while a clip cut inside its media data has its
// own, because its early frames can still be decoded.
AVAssetPtr assetOf(TestClip clip) { return AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(clip))); }

// The margins are wide because lossy coding and colour conversion shift pure colours a little.
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

TEST(ImageGeneratorTest, FrameAtTimeIsTheFrameShownThen)
{
    AVAssetImageGenerator generator(assetOf(TestClip::ColorSwitch));
    struct Case {
        CMTime time;
        bool red;
        double actualSeconds;
    };
    // At 10 fps a frame lasts 0.1 s, so 0.95 s lies in the frame that began at 0.9 s. A request
    // for 10 s, past the end, gives the last frame, which starts at 1.9 s.
    for (const Case& c : { Case { CMTimeMake(1, 60), true, 0.0 }, Case { CMTimeMake(95, 100), true, 0.9 },
                           Case { CMTimeMake(3, 2), false, 1.5 }, Case { CMTimeMake(10, 1), false, 1.9 } }) {
        NSError error;
        CMTime actual = kCMTimeInvalid;
        const QImage image = generator.copyCGImageAtTime(c.time, &actual, &error);
        ASSERT_FALSE(image.isNull()) << error.localizedDescription().toStdString();
        EXPECT_EQ(image.size(), QSize(160, 120));
        const QRgb centre = image.pixel(80, 60);
        EXPECT_TRUE(c.red ? isRed(centre) : isBlue(centre)) << "at " << CMTimeGetSeconds(c.time);
        // The reported time is the start of the frame found, not the time asked for.
        EXPECT_NEAR(CMTimeGetSeconds(actual), c.actualSeconds, 1e-6);
    }
}

TEST(ImageGeneratorTest, DefaultKeepsStoredFramesAndTransformTurnsThemUpright)
{
    const AVAssetPtr asset = assetOf(TestClip::Portrait);
    NSError error;
    AVAssetImageGenerator stored(asset);
    // Without the transform flag the picture keeps its stored landscape shape, so the colours are
    // looked for at the left and right ends.
    const QImage sideways = stored.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
    ASSERT_EQ(sideways.size(), QSize(160, 90));
    EXPECT_TRUE(isRed(sideways.pixel(10, 45)));
    EXPECT_TRUE(isBlue(sideways.pixel(150, 45)));

    AVAssetImageGenerator upright(asset);
    upright.appliesPreferredTrackTransform = true;
    const QImage turned = upright.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
    ASSERT_EQ(turned.size(), QSize(90, 160));
    // A quarter turn clockwise brings the stored left edge to the top.
    EXPECT_TRUE(isRed(turned.pixel(45, 10)));
    EXPECT_TRUE(isBlue(turned.pixel(45, 150)));

    AVAssetImageGenerator small(asset);
    small.appliesPreferredTrackTransform = true;
    // The limit applies to the upright 90 by 160 picture: the height sets the scale, 45/160, and
    // the width becomes 25.3, rounded to 25.
    small.maximumSize = { 45, 45 };
    EXPECT_EQ(small.copyCGImageAtTime(kCMTimeZero, nullptr, &error).size(), QSize(25, 45));
}

class ImageGeneratorFailureTest : public testing::TestWithParam<TestClip> { };

TEST_P(ImageGeneratorFailureTest, GivesAnErrorNotAPicture)
{
    AVAssetImageGenerator generator(assetOf(GetParam()));
    NSError error;
    const QImage image = generator.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
    EXPECT_TRUE(image.isNull());
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // The same domain is expected whether the file is unreadable or merely has no video track.
    EXPECT_EQ(error.domain(), "AVFoundationErrorDomain");
}

INSTANTIATE_TEST_SUITE_P(Damaged, ImageGeneratorFailureTest,
                         testing::Values(TestClip::AudioOnly, TestClip::TruncatedIndex, TestClip::ZeroBytes, TestClip::TextFile),
                         [](const auto& info) {
                             switch (info.param) {
                             case TestClip::AudioOnly: return std::string("audio_only");
                             case TestClip::TruncatedIndex: return std::string("truncated_index");
                             case TestClip::ZeroBytes: return std::string("zero_bytes");
                             // TextFile lands here. A clip added to the list needs its own case,
                             // since a second "text" would be a duplicate name, which GoogleTest
                             // rejects.
                             default: return std::string("text");
                             }
                         });

TEST(ImageGeneratorTest, FileCutInsideItsMediaDataStillGivesItsFirstFrameOrAnError)
{
    AVAssetImageGenerator generator(assetOf(TestClip::TruncatedData));
    NSError error;
    const QImage first = generator.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
    // A null image has size 0 by 0, so this check also catches a failed read.
    EXPECT_EQ(first.size(), QSize(320, 240));
    // Past the cut there are no pictures: either the last good one or an error, never a crash.
    const QImage late = generator.copyCGImageAtTime(CMTimeMake(19, 10), nullptr, &error);
    EXPECT_TRUE(late.isNull() ? !error.localizedDescription().isEmpty() : late.size() == QSize(320, 240));
}

} // namespace
