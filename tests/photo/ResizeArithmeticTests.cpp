// The resize screen's arithmetic: the digit filter, the companion fill-in, reading the fields,
// the fit of the photo into the typed size and the limits on the result.
#include "photo/ResizeArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ResizeArithmetic;

namespace {

// --- digit filter -----------------------------------------------------------------------------

struct FilterCase {
    const char16_t* text;
    bool accepted;
};

class DigitFilterTest : public ::testing::TestWithParam<FilterCase> { };

TEST_P(DigitFilterTest, AcceptsOnlyDecimalDigits)
{
    EXPECT_EQ(isDecimalDigitText(QString::fromUtf16(GetParam().text)), GetParam().accepted)
        << QString::fromUtf16(GetParam().text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Texts, DigitFilterTest,
    ::testing::Values(
        FilterCase {u"", true},                    // a deletion
        FilterCase {u"0123456789", true},
        FilterCase {u"\u0663", true},              // ARABIC-INDIC DIGIT THREE
        FilterCase {u"\uFF11\uFF12", true},        // FULLWIDTH DIGIT ONE, TWO
        FilterCase {u"\U0001D7CF", true},          // MATHEMATICAL BOLD DIGIT ONE (surrogate pair)
        FilterCase {u"a", false},
        FilterCase {u"1a", false},
        FilterCase {u"-", false},
        FilterCase {u"+", false},
        FilterCase {u".", false},
        FilterCase {u"1.5", false},
        FilterCase {u" ", false},
        FilterCase {u"\u00BD", false},             // VULGAR FRACTION ONE HALF: numeric, not a digit
        FilterCase {u"\u2163", false},             // ROMAN NUMERAL FOUR
        FilterCase {u"\xD835", false}));           // a lone high surrogate

// --- companion fill-in --------------------------------------------------------------------------

using Kind = CompanionUpdate::Kind;

struct CompanionCase {
    const char* name;
    const char16_t* current;
    const char16_t* replacement;
    Field edited;
    double photoWidth, photoHeight;
    Kind kind;
    const char* text; // for Set
};

class CompanionTest : public ::testing::TestWithParam<CompanionCase> { };

TEST_P(CompanionTest, FillsInTheOtherField)
{
    const CompanionCase& c = GetParam();
    const CompanionUpdate update = companionForEdit(QString::fromUtf16(c.current), QString::fromUtf16(c.replacement),
                                                    c.edited, QSizeF(c.photoWidth, c.photoHeight));
    EXPECT_EQ(update.kind, c.kind);
    if (c.kind == Kind::Set) {
        EXPECT_EQ(update.text.toStdString(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, CompanionTest,
    ::testing::Values(
        // typing 1, 0, 0, 0 into the width of a 3000 x 2000 photo
        CompanionCase {"type1", u"", u"1", Field::Width, 3000, 2000, Kind::Set, "0"},
        CompanionCase {"type10", u"1", u"0", Field::Width, 3000, 2000, Kind::Set, "6"},
        CompanionCase {"type100", u"10", u"0", Field::Width, 3000, 2000, Kind::Set, "66"},
        CompanionCase {"type1000", u"100", u"0", Field::Width, 3000, 2000, Kind::Set, "666"},
        CompanionCase {"width4032", u"100", u"0", Field::Width, 4032, 3024, Kind::Set, "750"},
        CompanionCase {"height", u"100", u"0", Field::Height, 3000, 2000, Kind::Set, "1500"},
        CompanionCase {"paste", u"", u"500", Field::Width, 3000, 2000, Kind::Set, "333"},
        CompanionCase {"zero", u"", u"0", Field::Height, 3000, 2000, Kind::Set, "0"},
        // up to 2^24 the value is read as a float, which holds it; past it the digits are scaled
        // exactly (a float would make 16777217 into 16777216, 3e18 into 2999999883...)
        CompanionCase {"floatLimit", u"1677721", u"6", Field::Width, 3, 2, Kind::Set, "11184810"},
        CompanionCase {"pastFloatLimit", u"1677721", u"7", Field::Width, 1, 1, Kind::Set, "16777217"},
        CompanionCase {"nineteenDigits", u"300000000000000000", u"0", Field::Width, 3000, 2000, Kind::Set, "2000000000000000000"},
        CompanionCase {"twentyOneDigits", u"30000000000000000000", u"0", Field::Width, 3000, 2000, Kind::Set, "200000000000000000000"},
        CompanionCase {"longHeight", u"99999999999999999999", u"9", Field::Height, 4032, 3024, Kind::Set, "1333333333333333333332"},
        CompanionCase {"deleteBackIntoRange", u"30000000000", u"", Field::Width, 3000, 2000, Kind::Set, "2000000000"},
        // a deletion removes the last character, whatever its position
        CompanionCase {"delete", u"1000", u"", Field::Width, 3000, 2000, Kind::Set, "66"},
        CompanionCase {"deleteToOne", u"10", u"", Field::Width, 3000, 2000, Kind::Set, "0"},
        // deleting the last remaining digit empties both fields
        CompanionCase {"deleteLast", u"7", u"", Field::Width, 3000, 2000, Kind::ClearBoth, ""},
        CompanionCase {"deleteLastHeight", u"7", u"", Field::Height, 3000, 2000, Kind::ClearBoth, ""},
        CompanionCase {"deleteEmpty", u"", u"", Field::Height, 3000, 2000, Kind::ClearBoth, ""},
        // digits of other scripts pass the filter but give no size: the companion shows nothing
        CompanionCase {"arabic", u"", u"\u0663", Field::Width, 3000, 2000, Kind::Set, ""},
        CompanionCase {"mixed", u"1", u"\uFF10", Field::Width, 3000, 2000, Kind::Set, ""},
        CompanionCase {"surrogateDelete", u"1\U0001D7CF\U0001D7CF", u"", Field::Width, 3000, 2000, Kind::Set, ""},
        // a long number on a photo side that is not whole cannot be scaled exactly
        CompanionCase {"longOnFractionalPhoto", u"99999999999999999999", u"9", Field::Width, 1.5, 2, Kind::Set, ""},
        // a photo with a zero side has no proportions
        CompanionCase {"zeroWidthPhoto", u"", u"5", Field::Width, 0, 2000, Kind::Unchanged, ""},
        CompanionCase {"zeroHeightPhoto", u"", u"5", Field::Height, 3000, 0, Kind::Unchanged, ""},
        CompanionCase {"emptyPhoto", u"", u"0", Field::Width, 0, 0, Kind::Unchanged, ""}),
    [](const ::testing::TestParamInfo<CompanionCase>& info) { return std::string(info.param.name); });

// --- reading a field --------------------------------------------------------------------------

struct ValueCase {
    const char16_t* text;
    double value;
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class FieldValueTest : public ::testing::TestWithParam<ValueCase> { };

TEST_P(FieldValueTest, ReadsASignedDecimalIntegerInfinityWhenTooLongElseZero)
{
    EXPECT_EQ(fieldValue(QString::fromUtf16(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, FieldValueTest,
    ::testing::Values(
        ValueCase {u"1000", 1000},
        ValueCase {u"0007", 7},
        ValueCase {u"-5", -5},
        ValueCase {u"+5", 5},
        ValueCase {u"9223372036854775807", double(std::numeric_limits<qint64>::max())},
        // too long to hold: too large, never 0
        ValueCase {u"9223372036854775808", kInfinity},
        ValueCase {u"99999999999999999999", kInfinity},
        ValueCase {u"-99999999999999999999", -kInfinity},
        ValueCase {u"", 0},
        ValueCase {u"\u0663\u0663", 0},
        ValueCase {u"12a", 0},
        ValueCase {u"+", 0}));

// --- fit and limits -----------------------------------------------------------------------------

struct FitCase {
    const char* name;
    double w, h, photoWidth, photoHeight;
    bool keepAspectRatio;
    qint64 pixelWidth, pixelHeight;
};

class FitTest : public ::testing::TestWithParam<FitCase> { };

TEST_P(FitTest, GivesTheDrawnSizeInWholePixels)
{
    const FitCase& c = GetParam();
    const QSizeF bitmap = bitmapSize(targetSize(c.w, c.h, QSizeF(c.photoWidth, c.photoHeight), c.keepAspectRatio));
    EXPECT_EQ(bitmap, QSizeF(double(c.pixelWidth), double(c.pixelHeight)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitTest,
    ::testing::Values(
        // the height bounds the fit: 1000 x 666 on 3000 x 2000 makes 999 x 666
        FitCase {"heightBounds", 1000, 666, 3000, 2000, true, 999, 666},
        FitCase {"widthBounds", 1000, 750, 4032, 3024, true, 1000, 750},
        FitCase {"widthBoundsTall", 300, 5000, 3000, 2000, true, 300, 200},
        FitCase {"tie", 1500, 1000, 3000, 2000, true, 1500, 1000},
        FitCase {"enlarge", 6000, 6000, 3000, 2000, true, 6000, 4000},
        FitCase {"stretched", 500, 500, 3000, 2000, false, 500, 500},
        // a fractional side becomes the nearest whole pixel, never a half-covered extra row
        FitCase {"fractionalUp", 1000, 1000, 3000, 2000, true, 1000, 667},
        FitCase {"fractionalDown", 100, 100, 300, 199, true, 100, 66},
        FitCase {"zeroWidth", 0, 500, 3000, 2000, true, 0, 0},
        FitCase {"zeroWidthStretched", 0, 500, 3000, 2000, false, 0, 500},
        FitCase {"tiny", 1, 1, 3000, 2000, true, 1, 1},
        // a number too long to read (infinity) bounds nothing while the other side is given
        FitCase {"infiniteWidth", kInfinity, 400, 3000, 2000, true, 600, 400}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

struct PixelCase {
    double points;
    qint64 pixels;
};

class PixelSideTest : public ::testing::TestWithParam<PixelCase> { };

TEST_P(PixelSideTest, RoundsToTheNearestWholePixelAtLeastOne)
{
    EXPECT_EQ(pixelSide(GetParam().points), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Sides, PixelSideTest,
    ::testing::Values(
        PixelCase {999.0, 999},
        PixelCase {999.0000000001, 999},
        PixelCase {998.99999999, 999},
        PixelCase {999.2, 999},
        PixelCase {666.6667, 667},
        PixelCase {0.3, 1},
        PixelCase {0.00001, 1},
        PixelCase {0, 0},
        PixelCase {-4, 0},
        PixelCase {kInfinity, kUnboundedSide},
        PixelCase {1e300, kUnboundedSide},
        PixelCase {std::nan(""), 0}));

struct LimitCase {
    double width, height;
    TargetProblem problem;
};

class TargetLimitTest : public ::testing::TestWithParam<LimitCase> { };

TEST_P(TargetLimitTest, RefusesSizesThatMakeNoImage)
{
    EXPECT_EQ(checkTarget(QSizeF(GetParam().width, GetParam().height)), GetParam().problem)
        << GetParam().width << " x " << GetParam().height;
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetLimitTest,
    ::testing::Values(
        LimitCase {999, 666, TargetProblem::None},
        LimitCase {1, 1, TargetProblem::None},
        LimitCase {0.4, 0.4, TargetProblem::None},
        LimitCase {20000, 10000, TargetProblem::None},
        LimitCase {20000.4, 5, TargetProblem::None},
        LimitCase {0, 500, TargetProblem::ZeroSide},
        LimitCase {500, 0, TargetProblem::ZeroSide},
        LimitCase {std::nan(""), std::nan(""), TargetProblem::ZeroSide},
        LimitCase {20001, 5, TargetProblem::TooLarge},
        LimitCase {5, 20000.5, TargetProblem::TooLarge},
        LimitCase {9.2e18, 9.2e18, TargetProblem::TooLarge},
        LimitCase {kInfinity, 5, TargetProblem::TooLarge},
        LimitCase {kInfinity, kInfinity, TargetProblem::TooLarge},
        // within the side limit, over the pixel count
        LimitCase {20000, 10001, TargetProblem::TooLarge},
        LimitCase {20000, 13333, TargetProblem::TooLarge}));

TEST(TargetLimitMessage, NamesBothLimitsForEveryTooLargeSize)
{
    const QString message = problemMessage(TargetProblem::TooLarge);
    EXPECT_TRUE(message.contains(QString::number(kMaxTargetSide))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::number(kMaxTargetPixels / 1'000'000) + " megapixels")) << message.toStdString();
    EXPECT_EQ(problemMessage(TargetProblem::None), QString());
    EXPECT_NE(problemMessage(TargetProblem::ZeroSide), message);
}

} // namespace
