// The byte-size texts of the compression screen and its preview, and the " X " size text.
#include "photo/PhotoSizeTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One byte count with the two texts expected for it: whole cuts to the unit below, fractional
// rounds to two decimals.
struct SizeTextCase {
    qint64 bytes;
    const char* whole;
    const char* fractional;
};

class SizeTextTest : public ::testing::TestWithParam<SizeTextCase> { };

TEST_P(SizeTextTest, ReadsInDecimalUnits)
{
    const SizeTextCase& c = GetParam();
    EXPECT_EQ(wholeSizeText(c.bytes).toStdString(), c.whole);
    EXPECT_EQ(fractionalSizeText(c.bytes).toStdString(), c.fractional);
}

// The unit changes at 999000 bytes, not at a million: 998999 still reads 998 kb, while 999000
// reads 0 mb, because 0.999 is cut to 0, and 1.00 mb, because 0.999 rounds up. Below a thousand
// the same split shows: 999 bytes give 0 kb and 1.00 kb.
INSTANTIATE_TEST_SUITE_P(Bytes, SizeTextTest,
    ::testing::Values(
        SizeTextCase {0, "0 kb", "0.00 kb"},
        SizeTextCase {500, "0 kb", "0.50 kb"},
        SizeTextCase {999, "0 kb", "1.00 kb"},
        SizeTextCase {1000, "1 kb", "1.00 kb"},
        SizeTextCase {45678, "45 kb", "45.68 kb"},
        SizeTextCase {998999, "998 kb", "999.00 kb"},
        SizeTextCase {999000, "0 mb", "1.00 mb"},
        SizeTextCase {999999, "0 mb", "1.00 mb"},
        SizeTextCase {1000000, "1 mb", "1.00 mb"},
        SizeTextCase {1500000, "1 mb", "1.50 mb"},
        SizeTextCase {12345678, "12 mb", "12.35 mb"}));

struct DimensionCase {
    double width, height;
    const char* text;
};

class DimensionTextTest : public ::testing::TestWithParam<DimensionCase> { };

TEST_P(DimensionTextTest, CutsEachSideToItsIntegerPart)
{
    const DimensionCase& c = GetParam();
    EXPECT_EQ(sizeText(QSizeF(c.width, c.height)).toStdString(), c.text);
}

// 999.9999 must read 999, so a side is cut and not rounded. A side that is not a number reads as 0
// and leaves the other side untouched.
INSTANTIATE_TEST_SUITE_P(Sizes, DimensionTextTest,
    ::testing::Values(
        DimensionCase {4032, 3024, "4032 X 3024"},
        DimensionCase {999, 666, "999 X 666"},
        DimensionCase {999.9999, 666.5, "999 X 666"},
        DimensionCase {0, 0, "0 X 0"},
        DimensionCase {std::nan(""), 5, "0 X 5"}));

} // namespace
