// The resize screen's width and height fields: which edits pass, and what the partner field
// shows while the aspect-ratio lock is on.
#include "video/ResizeVideoArithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace ResizeVideoArithmetic;

namespace {

// Two fields edited the way the screen edits them: every edit goes through the filter, then the
// fill-in, then lands at the end of the edited field.
struct FieldPair {
    // A side left at 0 stands for an unknown source size. The partner then keeps its text, except
    // that deleting the only character still empties both fields, because the fill-in checks that
    // case first.
    std::int64_t videoWidth = 0;
    std::int64_t videoHeight = 0;
    QString width;
    QString height;

    bool edit(Field field, const QString& replacement)
    {
        // A refused replacement returns before either field is touched, so a failed edit leaves no
        // trace.
        if (!isDecimalDigitText(replacement))
            return false;
        QString& edited = field == Field::Width ? width : height;
        QString& partner = field == Field::Width ? height : width;
        // The fill-in has to see the text as it was before the edit, because it adds the
        // replacement or drops the last character itself. Changing the field first would count the
        // edit twice.
        const FillIn fill = fillInForEdit(field, edited, replacement, videoWidth, videoHeight);
        if (fill.kind == FillIn::Kind::SetPartner)
            partner = fill.partnerText;
        if (fill.kind == FillIn::Kind::ClearBoth) {
            width.clear();
            height.clear();
        }
        // After ClearBoth the edited field is already empty, and chopping an empty string leaves
        // it empty.
        if (replacement.isEmpty())
            edited.chop(1);
        else
            edited += replacement;
        return true;
    }
};

struct TypingCase {
    const char* name;
    std::int64_t videoWidth, videoHeight;
    Field field;
    std::vector<const char*> edits;          // "" is a deletion of the last character
    std::vector<const char*> partnerAfter;   // the partner field after each edit
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypingTest : public ::testing::TestWithParam<TypingCase> { };

TEST_P(TypingTest, PartnerFollowsEveryEdit)
{
    const TypingCase& c = GetParam();
    FieldPair fields {c.videoWidth, c.videoHeight, {}, {}};
    // The loop indexes partnerAfter with the index of edits, so lists of different lengths must
    // stop the test here.
    ASSERT_EQ(c.edits.size(), c.partnerAfter.size());
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
        // A refused edit ends the case at once, since the later expectations build on the text
        // typed so far.
        ASSERT_TRUE(fields.edit(c.field, QString::fromUtf8(c.edits[i]))) << "edit " << i;
        const QString& partner = c.field == Field::Width ? fields.height : fields.width;
        EXPECT_EQ(partner.toStdString(), std::string(c.partnerAfter[i])) << "after edit " << i;
    }
}

// The partner is typed / source side × other side, cut toward zero. Width 12 gives 12 / 1920 ×
// 1080 = 6.75, shown as 6, and width 1000 gives 562.5, shown as 562. Height 3 gives 3 / 1080 ×
// 1920 = 5.33, shown as 5. The case names become part of the test names, so they must be unique
// and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SizeFields, TypingTest,
    ::testing::Values(
        TypingCase {"Width640", 1920, 1080, Field::Width, {"6", "4", "0"}, {"3", "36", "360"}},
        TypingCase {"PastedWidthTruncates", 1920, 1080, Field::Width, {"12"}, {"6"}},
        TypingCase {"Width1000TruncatesNotRounds", 1920, 1080, Field::Width, {"1000"}, {"562"}},
        TypingCase {"Height360", 1920, 1080, Field::Height, {"3", "6", "0"}, {"5", "64", "640"}},
        TypingCase {"DeletingOneOfSeveralRecomputes", 1920, 1080, Field::Width, {"6", "4", "0", ""}, {"3", "36", "360", "36"}},
        TypingCase {"DeletingTheOnlyCharacterEmptiesBoth", 1920, 1080, Field::Width, {"6", ""}, {"3", ""}},
        TypingCase {"DeletingTheOnlyHeightCharacterEmptiesBoth", 1920, 1080, Field::Height, {"9", ""}, {"16", ""}},
        TypingCase {"PortraitUprightSize", 1080, 1920, Field::Width, {"540"}, {"960"}},
        TypingCase {"UnknownSourceSizeFillsNothingIn", 0, 0, Field::Width, {"6", "4"}, {"", ""}},
        TypingCase {"OneUnknownSideFillsNothingIn", 1920, 0, Field::Height, {"5"}, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The starting texts are deliberately out of proportion. Deleting the 7 empties the height by
// itself, but the width can lose all of "640" only through ClearBoth.
TEST(ResizeVideoArithmetic, DeletingTheOnlyCharacterEmptiesBothFieldsAsOneFillIn)
{
    FieldPair fields {1920, 1080, QStringLiteral("640"), QStringLiteral("7")};
    ASSERT_TRUE(fields.edit(Field::Height, QString()));
    EXPECT_TRUE(fields.width.isEmpty());
    EXPECT_TRUE(fields.height.isEmpty());
}

// The filter goes by Unicode category, not by ASCII range: the Arabic-Indic three is a decimal
// digit, while ½ and ² belong to another number category. One bad character refuses the whole
// replacement, as "12a" and "-3" show.
TEST(ResizeVideoArithmetic, FilterAcceptsDigitsAndDeletionsOnly)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},       {"0", true},        {"123", true},  {"\u0663", true}, // Arabic-Indic three
        {"a", false},     {"-", false},       {"+", false},   {".", false},
        {"1.5", false},   {",", false},       {" ", false},   {"12a", false},
        {"e", false},     {"\u00bd", false},  {"-3", false},  {"\u00b2", false}, // ½ and ² are not decimal digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDecimalDigitText(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

TEST(ResizeVideoArithmetic, RefusedEditsLeaveBothFieldsAlone)
{
    FieldPair fields {1920, 1080, QStringLiteral("64"), QStringLiteral("36")};
    for (const char* text : {"a", "-", "+", ".", "0.5"})
        EXPECT_FALSE(fields.edit(Field::Width, QString::fromUtf8(text))) << text;
    EXPECT_EQ(fields.width, QStringLiteral("64"));
    EXPECT_EQ(fields.height, QStringLiteral("36"));
}

// Each case is a single call to fillInForEdit, without the filter and without changing a field.
// The new text is current plus replacement, or current less its last character when the
// replacement is empty.
TEST(ResizeVideoArithmetic, PartnerIsTheExactProportionOfLongNumbersAndEmptyForOtherDigits)
{
    struct Case {
        const char* name;
        Field field;
        const char* current;
        const char* replacement;
        std::int64_t videoWidth, videoHeight;
        const char* partner;
    };
    // In floatLimit the new text is 16777216, and 16777216 / 3 × 2 = 11184810.67 is cut to
    // 11184810. In pastFloatLimit 16777217 takes the exact digit path, as a float would turn it
    // into 16777216. In deleteBackIntoRange twenty digits become 1920000000000000000, which scales
    // by 1080 / 1920.
    const Case cases[] = {
        // digits of another script give no number: the partner shows nothing rather than a stale one
        {"otherScript", Field::Width, "", "\u0663", 1920, 1080, ""},
        {"otherScriptAfterDigits", Field::Width, "64", "\u0663", 1920, 1080, ""},
        // 2^24 is the last number a float holds with all its neighbours; one past it is not rounded
        {"floatLimit", Field::Width, "1677721", "6", 3, 2, "11184810"},
        {"pastFloatLimit", Field::Width, "1677721", "7", 1, 1, "16777217"},
        // a float would make 1999999922800514560 of this
        {"nineteenDigits", Field::Width, "300000000000000000", "0", 3000, 2000, "2000000000000000000"},
        // beyond 64 bits the proportion is still exact
        {"fortyOneDigits", Field::Width, "1000000000000000000000000000000000000000", "0", 1920, 1080,
         "5625000000000000000000000000000000000000"},
        {"height", Field::Height, "1080000000000000000000", "0", 1920, 1080, "19200000000000000000000"},
        {"deleteBackIntoRange", Field::Width, "19200000000000000000", "", 1920, 1080, "1080000000000000000"},
    };
    for (const Case& c : cases) {
        const FillIn fill = fillInForEdit(c.field, QString::fromUtf8(c.current), QString::fromUtf8(c.replacement),
                                          c.videoWidth, c.videoHeight);
        // The kind stays SetPartner even when the partner text is empty. None would leave the old
        // partner text standing.
        EXPECT_EQ(fill.kind, FillIn::Kind::SetPartner) << c.name;
        EXPECT_EQ(fill.partnerText.toStdString(), std::string(c.partner)) << c.name;
    }
}

// One character that is not an ASCII digit makes the whole text 0, so "12a" does not read as 12
// and a leading space is not skipped. The value is built up as a negative number:
// 9223372036854775808 fits with a minus sign but reads as 0 without one.
TEST(ResizeVideoArithmetic, FieldValueReadsLikeAnInt64)
{
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"640", 640},
        {"0", 0},
        {"007", 7},
        {"+7", 7},
        {"-5", -5},
        {"-", 0},
        {"12a", 0},
        {" 12", 0},
        {"\u0661\u0662", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", 0},
        {"99999999999999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fieldValue(QString::fromUtf8(c.text)), c.value) << c.text;
}

} // namespace
