// Times and affine transforms: the arithmetic the transcoder and the screens build on.
#include "platform/av/CGGeometry.h"
#include "platform/av/CMTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks time arithmetic and affine transforms against results worked out by hand, without opening
// a clip. Times are compared with CMTimeCompare rather than field by field, so equal instants on
// different timescales count as equal. A table of transforms is applied to the same 1920 by 1080
// size and rectangle, and a last test fixes the order in which scale and rotation combine.
TEST(CMTimeTest, SecondsComparisonAndSums)
{
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(1, 60)), 1.0 / 60);
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 2), CMTimeMake(500, 1000)), 0);
    // Cross-multiplied, this is 1000 against 999, so a third is the later time by a hair.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(333, 1000)), 1);
    // With equal values the smaller timescale gives the longer time. The cross products, about
    // 4.6e18 times 90000, do not fit in 64 bits.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(INT64_MAX / 2, 90000), CMTimeMake(INT64_MAX / 2, 90001)), 1); // no overflow
    const CMTime sum = CMTimeAdd(CMTimeMake(1, 30), CMTimeMake(1, 600));
    // 1/30 is 20/600, and one more 600th makes 21/600.
    EXPECT_EQ(CMTimeCompare(sum, CMTimeMake(21, 600)), 0);
    EXPECT_FALSE(CMTIME_IS_VALID(CMTimeAdd(kCMTimeInvalid, kCMTimeZero)));
    EXPECT_EQ(CMTimeMakeWithSeconds(1.5, 600).value, 900);
}

struct SizeCase {
    const char* name;
    CGAffineTransform transform;
    CGSize expected; // absolute sides
};

class TransformSizeTest : public testing::TestWithParam<SizeCase> { };

TEST_P(TransformSizeTest, SizeThroughTransform)
{
    const SizeCase& c = GetParam();
    const CGSize s = CGSizeApplyAffineTransform({ 1920, 1080 }, c.transform);
    // A transformed size can have negative sides: phone_portrait turns 1920 by 1080 into -1080 by
    // 1920, hence the absolute values.
    EXPECT_NEAR(std::fabs(s.width), c.expected.width, 1e-9);
    EXPECT_NEAR(std::fabs(s.height), c.expected.height, 1e-9);
    const CGRect r = CGRectApplyAffineTransform(CGRectMake(0, 0, 1920, 1080), c.transform);
    // The rectangle result is the bounding box, whose sides are positive, so it is compared
    // without fabs.
    EXPECT_NEAR(r.size.width, c.expected.width, 1e-9);
    EXPECT_NEAR(r.size.height, c.expected.height, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, TransformSizeTest,
    testing::Values(SizeCase { "identity", CGAffineTransformIdentity, { 1920, 1080 } },
                    SizeCase { "phone_portrait", { 0, 1, -1, 0, 1080, 0 }, { 1080, 1920 } },
                    SizeCase { "rotate270", CGAffineTransformMakeRotation(3 * M_PI / 2), { 1080, 1920 } },
                    SizeCase { "rotate90_mirrored", CGAffineTransformScale(CGAffineTransformMakeRotation(M_PI / 2), -1, 1), { 1080, 1920 } },
                    SizeCase { "half_turn", CGAffineTransformMakeRotation(M_PI), { 1920, 1080 } },
                    SizeCase { "translation_only", CGAffineTransformMakeTranslation(50, 70), { 1920, 1080 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CGAffineTransformTest, ScaleAppliesBeforeTheTransform)
{
    // Mirror in x first, then a quarter turn counter-clockwise: (1, 0) -> (-1, 0) -> (0, -1).
    const CGAffineTransform t = CGAffineTransformScale(CGAffineTransformMakeRotation(M_PI / 2), -1, 1);
    const CGPoint p = CGPointApplyAffineTransform({ 1, 0 }, t);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, -1, 1e-12);
    const CGPoint back = CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 0, 1e-12);
}

} // namespace
