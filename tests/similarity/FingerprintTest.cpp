// Decoding small and the DCT hash: what the rest of the facility relies on.
#include "platform/similarity/ImageFingerprint.h"
#include "platform/similarity/JpegThumbnail.h"
#include "tests/similarity/SimilarityTestImages.h"

#include <gtest/gtest.h>

namespace {

using similarity::decodeJpegThumbnail;
using similarity::fingerprintJpeg;
using similarity::hammingDistance;

TEST(JpegThumbnail, DecodesLargeImagesSmallAndSmallImagesWhole)
{
    // The 32 passed to the decoder is a lower bound for the shorter side, not an exact size: 3000
    // / 8 = 375 is still far above it, yet no smaller scaling exists.
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(QColor(90, 140, 200));
    const auto large = decodeJpegThumbnail(simtest::encodeJpeg(big, 0.5), 32);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width, 500); // 1/8, the smallest DCT scaling
    EXPECT_EQ(large->height, 375);
    EXPECT_EQ(large->rgb.size(), 500u * 375u * 3u);

    // With a shorter side of 180, an eighth would give about 23, below the 32 asked for, while a
    // quarter gives 45, inside the window from 32 to 63 checked here.
    const auto medium = decodeJpegThumbnail(simtest::sceneJpeg(1, 0.5), 32); // about 240 × 180
    ASSERT_TRUE(medium);
    EXPECT_GE(std::min(medium->width, medium->height), 32);
    EXPECT_LT(std::min(medium->width, medium->height), 64);

    QImage tiny(3, 2, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    const auto whole = decodeJpegThumbnail(simtest::encodeJpeg(tiny, 0.9), 32);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 3);
    EXPECT_EQ(whole->height, 2);
    EXPECT_TRUE(fingerprintJpeg(simtest::encodeJpeg(tiny, 0.9))) << "tiny images still get a fingerprint";
}

TEST(JpegThumbnail, RefusesAbsurdDimensionsWithAReason)
{
    std::string why;
    // 60000 still fits the header's 16-bit fields but stands for 3.6 billion pixels, so a refusal
    // with a reason is expected although the stream itself is small.
    EXPECT_FALSE(decodeJpegThumbnail(simtest::withDimensions(simtest::sceneJpeg(1), 60000, 60000), 32, &why));
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    EXPECT_FALSE(decodeJpegThumbnail({}, 32, &why));
    EXPECT_FALSE(why.empty());
}

// One way of making a copy, and the largest Hamming distance its hash may have from the
// original's.
struct HashCase {
    const char* name;
    double scale;
    double quality;
    int maxDistance;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const HashCase& c, std::ostream* out) { *out << c.name; }

class DctHash : public testing::TestWithParam<HashCase> {};

// The hash of a copy stays near the original's; other scenes are far away.
TEST_P(DctHash, CopiesStayNearOthersFar)
{
    const HashCase c = GetParam();
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const auto original = fingerprintJpeg(simtest::sceneJpeg(seed));
        const auto copy = fingerprintJpeg(simtest::sceneJpeg(seed, c.scale, c.quality));
        // Adding 100 keeps the other scene's seed outside the 1 to 6 used for originals.
        const auto other = fingerprintJpeg(simtest::sceneJpeg(seed + 100, c.scale, c.quality));
        ASSERT_TRUE(original && copy && other);
        const int near = hammingDistance(original->dctHash, copy->dctHash);
        const int far = hammingDistance(original->dctHash, other->dctHash);
        EXPECT_LE(near, c.maxDistance) << "scene " << seed << ": Hamming distance to its copy " << near;
        // The bound lies above the largest maxDistance, 10, so copies and strangers cannot
        // overlap. Two hashes with 32 set bits each differ in an even number of bits, so passing
        // means at least 16.
        EXPECT_GT(far, 14) << "scene " << seed << ": Hamming distance to another scene " << far;
        EXPECT_EQ(std::popcount(copy->dctHash), 32) << "the median splits the 64 bits in half";
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, DctHash,
                         testing::Values(HashCase{"Same", 1.0, 0.92, 0}, HashCase{"Half", 0.5, 0.92, 6},
                                         HashCase{"Quality10", 1.0, 0.1, 8}, HashCase{"Thumbnail", 0.4, 0.1, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
