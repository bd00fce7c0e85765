// The duplicate finders' plain rules: delete URL texts, the grid's order from the scan's pairs,
// grid geometry, which copy of a group is kept, and the cell's size text.
#include "duplicates/DuplicateFinder.h"
#include "engine/duplicates/KeeperChoice.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <tuple>
#include <vector>

using DuplicateFinder::AssetURLForm;

namespace {

// The row's name becomes the last part of the test's name, so GoogleTest wants it unique in the
// table and made of letters, digits and underscores.
struct URLCase {
    const char* name;
    const char* localIdentifier;
    AssetURLForm form;
    const char* expected; // nullptr: no URL
};

class AssetURLText : public ::testing::TestWithParam<URLCase> { };

// The identifier is cut at its slashes and empty pieces are dropped before the first is taken:
// "//ABC//L0/" leaves ABC and L0 and so gives ABC, while "///" leaves nothing and gives no URL.
TEST_P(AssetURLText, BuildsTheFormFromTheFirstPieceOfTheIdentifier)
{
    const URLCase& c = GetParam();
    const std::optional<QString> text = DuplicateFinder::assetURLText(QString::fromUtf8(c.localIdentifier), c.form);
    if (!c.expected) {
        EXPECT_FALSE(text.has_value()) << text.value_or(QString()).toStdString();
        return;
    }
    // An ASSERT, since the next line reads the optional and that is undefined when it is empty.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, AssetURLText, ::testing::Values(
    URLCase {"JpgOfThreePieces", "ABC/L0/001", AssetURLForm::JPG, "assets-library://asset/asset.JPG?id=ABC&extJPG"},
    URLCase {"MovOfThreePieces", "ABC/L0/001", AssetURLForm::MOV, "assets-library://asset/asset.MOV?id=ABC&extMOV"},
    URLCase {"LeadingSlashDropped", "/ABC/L0", AssetURLForm::JPG, "assets-library://asset/asset.JPG?id=ABC&extJPG"},
    URLCase {"EmptyPiecesDropped", "//ABC//L0/", AssetURLForm::MOV, "assets-library://asset/asset.MOV?id=ABC&extMOV"},
    URLCase {"LongIdentifier", "6F1C2A9E-0B3D-4E55-9A7B-2C8D1E0F3A44/L0/001", AssetURLForm::JPG,
             "assets-library://asset/asset.JPG?id=6F1C2A9E-0B3D-4E55-9A7B-2C8D1E0F3A44&extJPG"},
    URLCase {"OnePiece", "ABC", AssetURLForm::JPG, "assets-library://asset/asset.JPG?id=ABC&extJPG"},
    URLCase {"EmptyIdentifier", "", AssetURLForm::JPG, nullptr},
    URLCase {"OnlySlashes", "///", AssetURLForm::MOV, nullptr}),
    [](const ::testing::TestParamInfo<URLCase>& info) { return std::string(info.param.name); });

// A null asset is skipped, so the list of URLs can be shorter than the list of assets and the two
// can't be matched by index.
TEST(AssetURLs, LeaveOutAssetsThatCannotBeNamed)
{
    EXPECT_TRUE(DuplicateFinder::assetURLs({nullptr}, AssetURLForm::JPG).empty());
    const auto url = NSURL::URLWithString(*DuplicateFinder::assetURLText("ABC/L0/001", AssetURLForm::MOV));
    // The text must also be one NSURL accepts and gives back unchanged.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->absoluteString().toStdString(), "assets-library://asset/asset.MOV?id=ABC&extMOV");
}

struct PairsCase {
    const char* name;
    std::vector<similarity::IndexPair> pairs;
    std::vector<int> expected;
};

class PositionsOfPairs : public ::testing::TestWithParam<PairsCase> { };

// The pairs are walked in order, first member before second, and a position is listed when first
// met. {4, 1}, {4, 7} gives 4, 1, then skips the second 4 and adds 7. Nothing is sorted: {5, 3}
// lists 5 before 3.
TEST_P(PositionsOfPairs, FirstMentionsInOrderWithoutRepeats)
{
    EXPECT_EQ(DuplicateFinder::positionsOfPairs(GetParam().pairs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionsOfPairs, ::testing::Values(
    PairsCase {"ThreeAlike", {{0, 1}, {0, 2}, {1, 2}}, {0, 1, 2}},
    PairsCase {"MixedGroupsKeepFirstMentions", {{0, 1}, {0, 2}, {1, 2}, {5, 3}}, {0, 1, 2, 5, 3}},
    PairsCase {"OneLikeTwoOthersIsListedOnce", {{4, 1}, {4, 7}}, {4, 1, 7}},
    PairsCase {"SecondBeforeFirstIsKept", {{9, 2}, {2, 9}}, {9, 2}},
    PairsCase {"NoPairs", {}, {}},
    PairsCase {"LargePositions", {{1234, 57}}, {1234, 57}}),
    [](const ::testing::TestParamInfo<PairsCase>& info) { return info.param.name; });

struct GroupedCase {
    const char* name;
    std::vector<similarity::IndexPair> pairs;
    // Indexed by position, not by pair: the group each scanned item belongs to, or -1 for an item
    // in none.
    std::vector<int> groupOf;
    std::vector<int> expected;
};

class PositionsInGroups : public ::testing::TestWithParam<GroupedCase> { };

// Groups follow one another in the order they are first mentioned, and inside a group the order of
// first mention holds. In the first row the pairs mention 0, 3, 1, 2, 7; position 7 is of group 0,
// so it moves up behind 3 and the result is 0, 3, 7, 1, 2.
TEST_P(PositionsInGroups, MembersOfAGroupStayTogether)
{
    EXPECT_EQ(DuplicateFinder::positionsOfPairs(GetParam().pairs, GetParam().groupOf), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionsInGroups, ::testing::Values(
    // A third member joined after the next group began is listed with its own group.
    GroupedCase {"ThirdMemberAfterTheNextGroup", {{0, 3}, {1, 2}, {3, 7}}, {0, 1, 1, 0, -1, -1, -1, 0}, {0, 3, 7, 1, 2}},
    GroupedCase {"ThreeAlike", {{0, 1}, {0, 2}, {1, 2}}, {0, 0, 0}, {0, 1, 2}},
    GroupedCase {"InterleavedThreeGroups", {{0, 5}, {1, 4}, {2, 3}, {3, 6}, {4, 7}, {5, 8}},
                 {0, 1, 2, 2, 1, 0, 2, 1, 0}, {0, 5, 8, 1, 4, 7, 2, 3, 6}},
    GroupedCase {"NoPairs", {}, {}, {}}),
    [](const ::testing::TestParamInfo<GroupedCase>& info) { return info.param.name; });

// The start is cut down to the whole second and the end goes to the nearest one: 121.7 shows as
// 2:01, but 61.9 as 1:02 and 3.2 as 0:03. Once the end reaches an hour both times carry hours,
// which is why 3599.5 reads 0:59:59.
TEST(PlaceText, WhereAClipSitsInItsSource)
{
    const std::vector<std::tuple<double, double, QString, QString>> cases {
        {37.3, 61.9, "VID_0042.MP4", QString::fromUtf8("0:37\u20131:02 of VID_0042.MP4")},
        {0, 3.2, "a.mov", QString::fromUtf8("0:00\u20130:03 of a.mov")},
        {121.7, 133.1, "film.mp4", QString::fromUtf8("2:01\u20132:13 of film.mp4")},
        {3599.5, 3725, "long.mkv", QString::fromUtf8("0:59:59\u20131:02:05 of long.mkv")},
    };
    for (const auto& [start, end, name, text] : cases)
        EXPECT_EQ(DuplicateFinder::placeText(start, end, name), text) << text.toStdString();
}

TEST(Geometry, TwoColumnsShareThirtySixPoints)
{
    // The side is (width - 36) / 2, so 390 gives 177. A width of 10 would give -13 and is held at
    // 0, as a size may not be negative.
    const std::vector<std::pair<double, double>> items {{390, 177}, {375, 169.5}, {36, 0}, {10, 0}};
    for (const auto& [width, side] : items) {
        EXPECT_DOUBLE_EQ(DuplicateFinder::itemSize(width).width(), side) << width;
        EXPECT_DOUBLE_EQ(DuplicateFinder::itemSize(width).height(), side) << width;
    }
}

// Listed items (group, pixels, file size, creation) and the indices to mark.
struct KeepCase {
    const char* name;
    std::vector<DuplicateScan::KeepFacts> items;
    // Indices into `items`, in rising order, because the vectors are compared element by element.
    std::vector<std::size_t> marked;
};

class CopiesToMark : public ::testing::TestWithParam<KeepCase> { };

// A marked item is one the person is offered to delete, so each group must leave exactly one
// unmarked, and items of group -1 are never marked.
TEST_P(CopiesToMark, KeepsOneBestItemOfEachGroup)
{
    EXPECT_EQ(DuplicateScan::copiesToMark(GetParam().items), GetParam().marked);
}

// The rows pin which rule beats which. In the first, 400 pixels win over a larger file and an
// older one, so 0 and 2 are marked. A quantisation of 110 beats 320 despite the smaller file, but
// 110 and 112 count as alike and the camera EXIF decides. The two videos have 1000 pixels and 10
// seconds each, so 3,000,000 bytes is 2400 bits per pixel per second against 800, and the newer
// one stays. Rows with four values leave the other fields at their defaults.
INSTANTIATE_TEST_SUITE_P(Groups, CopiesToMark, ::testing::Values(
    KeepCase {"MostPixelsWins", {{0, 100, 900, 5}, {0, 400, 100, 9}, {0, 200, 5000, 1}}, {0, 2}},
    KeepCase {"SamePixelsLargerFileWins", {{0, 400, 100, 1}, {0, 400, 300, 9}}, {0}},
    KeepCase {"SamePixelsAndFileOldestWins", {{0, 400, 300, 9}, {0, 400, 300, 2}, {0, 400, 300, 5}}, {0, 2}},
    KeepCase {"AllEqualFirstListedWins", {{3, 10, 10, 10}, {3, 10, 10, 10}}, {1}},
    KeepCase {"InterleavedGroupsEachKeepOne",
              {{0, 100, 1, 1}, {1, 50, 1, 1}, {0, 300, 1, 1}, {1, 50, 2, 1}, {2, 7, 7, 7}, {2, 7, 7, 6}},
              {0, 1, 4}},
    KeepCase {"ItemsInNoGroupAreNeverMarked", {{-1, 1, 1, 1}, {0, 5, 5, 5}, {-1, 9, 9, 9}, {0, 6, 5, 5}}, {1}},
    KeepCase {"NothingListed", {}, {}},
    // group, pixels, bytes, created, duration, quantisation, camera EXIF, made by us, clip of
    KeepCase {"OurOwnBiggerReEncodeIsNeverKept", {{0, 400, 147'000, 9, 0, 0, false, true}, {0, 400, 78'000, 5}}, {0}},
    KeepCase {"AmongOnlyOurCopiesTheUsualRulesHold", {{0, 400, 147'000, 9, 0, 0, false, true}, {0, 900, 78'000, 5, 0, 0, false, true}}, {0}},
    KeepCase {"AClipIsNeverKeptOverItsSource", {{0, 4000, 9'000, 1, 5, 0, false, false, 1}, {0, 1000, 90'000, 2, 60}}, {0}},
    KeepCase {"FinerJpegQuantisationWinsOverALargerFile", {{0, 400, 120'000, 1, 0, 320}, {0, 400, 100'000, 1, 0, 110}}, {0}},
    KeepCase {"CloseQuantisationFallsToCameraExif", {{0, 400, 120'000, 1, 0, 110}, {0, 400, 100'000, 9, 0, 112, true}}, {0}},
    KeepCase {"VideosMoreBitsPerPixelPerSecond", {{0, 1000, 1'000'000, 1, 10}, {0, 1000, 3'000'000, 9, 10}}, {0}},
    KeepCase {"CameraExifBeforeAge", {{0, 400, 100'000, 1}, {0, 400, 100'000, 9, 0, 0, true}}, {0}}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return info.param.name; });

// A unit is 1000 of the one below. Megabytes and gigabytes keep one decimal (2,140,000 is 2.1 MB),
// kilobytes none (85,400 is 85 KB), and 999 is still bytes. With no known width and height the
// pixel part and its dot are left out.
TEST(SizeText, PixelsThenBytesInUnitsOfAThousand)
{
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, QString>> cases {
        {4032, 3024, 2'140'000, QString::fromUtf8("4032 × 3024 · 2.1 MB")},
        {640, 480, 85'400, QString::fromUtf8("640 × 480 · 85 KB")},
        {1, 1, 999, QString::fromUtf8("1 × 1 · 999 B")},
        {0, 0, 1'500'000'000, QString::fromUtf8("1.5 GB")},
    };
    for (const auto& [width, height, bytes, text] : cases)
        EXPECT_EQ(DuplicateFinder::sizeText(width, height, bytes), text) << text.toStdString();
}

} // namespace

TEST(Geometry, WiderGridsTakeMoreColumnsOfAtMost180Points)
{
    // Two columns would be too wide at all of these widths: 600 points would give (600 - 36) / 2 =
    // 282 a side. The lower bound catches a grid that adds too many columns instead.
    for (const double width : {600.0, 1280.0, 1500.0, 2560.0, 3840.0}) {
        const double side = DuplicateFinder::itemSize(width).width();
        EXPECT_LE(side, 180.0) << width;
        EXPECT_GE(side, 110.0) << width;
    }
    // At least seven a row at 1500 points (12-point insets and gaps).
    const double side = DuplicateFinder::itemSize(1500).width();
    // n items take n sides, n - 1 gaps and two insets, so n = (width - 24 + 12) / (side + 12). At
    // the widest side allowed that is 1488 / 192 = 7.75, cut to 7.
    EXPECT_GE(int((1500 - 24 + 12) / (side + 12)), 7);
}

TEST(GroupBadge, NumberReadableOnEveryGroupColour)
{
    // The badge keeps its colour; its number is black or white, whichever reads at 4.5:1.
    for (int group = 0; group < 80; ++group) {
        const QColor badge = DuplicateFinder::groupColour(group);
        const QColor text = DuplicateFinder::groupTextColour(group);
        // 4.5:1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(DuplicateFinder::contrastRatio(text, badge), 4.5) << "group " << group << " " << badge.name().toStdString();
    }
    // The reference points of the ratio.
    EXPECT_NEAR(DuplicateFinder::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    // This grey falls just short of 4.5 on white, so a small error in the luminance formula would
    // show here, while black on white would hide it.
    EXPECT_NEAR(DuplicateFinder::contrastRatio(QColor("#777777"), Qt::white), 4.48, 0.01);
}

// A JPEG's quantisation comes from its header however the header begins: colour profiles and
// thumbnails may push the tables far from the start (up to the limit of what is looked at).
TEST(FileFacts, QuantisationIsFoundBehindLongSegmentsUpToTheLimit)
{
    QTemporaryDir folder;
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 255));
    // Segments of `bytes` in all (APP2, as a colour profile is) after the start of the image.
    auto padded = [](const QByteArray& jpeg, int bytes) {
        // Each segment is the APP2 marker (FF E2), a two-byte length, high byte first, and the
        // body. The length counts its own two bytes, hence body + 2, and can't pass 65535, so
        // longer padding is split: 200000 becomes three bodies of 60000 and one of 20000.
        QByteArray segments;
        for (int left = bytes; left > 0;) {
            const int body = std::min(left, 60000);
            segments.append(char(0xFF)).append(char(0xE2)).append(char((body + 2) >> 8)).append(char((body + 2) & 0xFF));
            segments.append(QByteArray(body, 'p'));
            left -= body;
        }
        // The first two bytes are the start-of-image marker, which must stay in front of the
        // padding.
        return jpeg.left(2) + segments + jpeg.mid(2);
    };
    // Holds the value found for the quality before, so that quality 95 must give another number
    // than 40 and a constant answer would fail.
    int previous = 0;
    for (int quality : {40, 95}) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG", quality));
        int plain = 0;
        // 0 has to come first: it sets `plain`, which the padded files are compared with. 4090
        // puts the JPEG's own segments at offset 4096 (2 for the start marker, 4 for the segment's
        // head, 4090 of body).
        for (int bytes : {0, 3000, 4090, 20000, 40000, 200000, 300000}) {
            const QString path = folder.filePath(QStringLiteral("q%1-%2.jpg").arg(quality).arg(bytes));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(padded(jpeg, bytes)) > 0);
            // Closed before it is read back, so that bytes still in QFile's buffer reach the disk.
            file.close();
            // Fresh for each file; a value left from the last one could pass for a found one.
            DuplicateScan::KeepFacts facts;
            DuplicateScan::readFileFacts(path, facts);
            if (bytes == 0) {
                plain = facts.quantisation;
                EXPECT_GT(plain, 0) << quality;
                EXPECT_NE(plain, previous) << quality;
            } else if (bytes < 250000) {
                EXPECT_EQ(facts.quantisation, plain) << quality << " behind " << bytes << " bytes";
            } else {
                // 0 stands for "not found". The limit lies somewhere between the 200000 and 300000
                // bytes tried; its exact place is not pinned here.
                EXPECT_EQ(facts.quantisation, 0) << quality << " behind " << bytes << " bytes: past the limit";
            }
        }
        previous = plain;
    }
}
