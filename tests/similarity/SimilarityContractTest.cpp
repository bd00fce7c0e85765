// The facility's contract: identifiers come back exactly as given, in input order; empty input
// gives nothing; data that cannot be decoded is skipped with one console line, never a crash.
#include "platform/foundation/Console.h"
#include "platform/similarity/ImageSimilarity.h"
#include "tests/similarity/SimilarityTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<ImageSimilarityPair>;

// Takes pointers to the bytes so that a test can list the same data under several identifiers.
Pairs similar(const std::vector<std::pair<std::string, const Bytes*>>& input,
              ImageHashingQuality quality = ImageHashingQuality::High)
{
    std::vector<ImageSimilarityItem> items;
    for (const auto& [identifier, bytes] : input)
        items.push_back({identifier, *bytes});
    return ImageSimilarity::sharedInstance().similarImages(quality, items);
}

TEST(SimilarityContract, EmptyOrSingleInputGivesNoPairs)
{
    EXPECT_TRUE(ImageSimilarity::sharedInstance().similarImages(ImageHashingQuality::High, {}).empty());
    const Bytes photo = simtest::sceneJpeg(1);
    EXPECT_TRUE(similar({{"0", &photo}}).empty());
}

TEST(SimilarityContract, PairsUseTheGivenIdentifiersInInputOrder)
{
    // Three versions of scene 1 surround one stranger. The identifiers hold spaces, non-ASCII
    // letters and nothing at all, so trimming, parsing or dropping them would show.
    const Bytes a = simtest::sceneJpeg(1), aSmall = simtest::sceneJpeg(1, 0.5), aLow = simtest::sceneJpeg(1, 1.0, 0.1);
    const Bytes other = simtest::sceneJpeg(2);
    const Pairs pairs = similar({{"12", &a}, {"Ω 7/é", &other}, {" 3 ", &aSmall}, {"", &aLow}});
    // Pairs are ordered by the position of their first item, then of their second: here positions
    // (0, 2), (0, 3) and (2, 3).
    EXPECT_EQ(pairs, (Pairs{{"12", " 3 "}, {"12", ""}, {" 3 ", ""}}));

    // Reversed input: the earlier item comes first in each pair, pairs follow input positions.
    const Pairs reversed = similar({{"", &aLow}, {" 3 ", &aSmall}, {"Ω 7/é", &other}, {"12", &a}});
    EXPECT_EQ(reversed, (Pairs{{"", " 3 "}, {"", "12"}, {" 3 ", "12"}}));
}

TEST(SimilarityContract, LevelsOutsideTheRangeActAsTheNearestLevel)
{
    const Bytes a = simtest::sceneJpeg(9), b = simtest::sceneJpeg(9, 0.5, 0.2), c = simtest::sceneJpeg(10);
    const std::vector<std::pair<std::string, const Bytes*>> input{{"a", &a}, {"b", &b}, {"c", &c}};
    EXPECT_EQ(similar(input, static_cast<ImageHashingQuality>(-5)), similar(input, ImageHashingQuality::Low));
    EXPECT_EQ(similar(input, static_cast<ImageHashingQuality>(42)), similar(input, ImageHashingQuality::Highest));
    // Without a fixed expectation the comparisons above would also hold if both sides came back
    // empty.
    EXPECT_EQ(similar(input, static_cast<ImageHashingQuality>(42)), (Pairs{{"a", "b"}}));
}

TEST(SimilarityContract, EqualIdentifiersAreNotPairedWithThemselves)
{
    const Bytes a = simtest::sceneJpeg(3), b = simtest::sceneJpeg(3, 0.5);
    EXPECT_TRUE(similar({{"x", &a}, {"x", &b}}).empty());
    // The same two images do pair under different identifiers, which shows that the empty result
    // above comes from the shared name and not from the pictures.
    EXPECT_EQ(similar({{"x", &a}, {"y", &b}}), (Pairs{{"x", "y"}}));
}

Bytes firstBytes(const Bytes& bytes, std::size_t count)
{
    // The min keeps the end iterator within the data when fewer than count bytes exist.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

struct BadData {
    const char* name;
    Bytes bytes;
};

// Prints the name, since the default output would dump the bytes.
void PrintTo(const BadData& data, std::ostream* out) { *out << data.name; }

class UndecodableData : public testing::TestWithParam<BadData> {};

TEST_P(UndecodableData, IsSkippedWithOneConsoleLine)
{
    const Bytes a = simtest::sceneJpeg(4), b = simtest::sceneJpeg(4, 0.5);
    const Bytes& bad = GetParam().bytes;
    // Lines written earlier in the same process may still be listed, so the test looks at the
    // increase rather than the total.
    const auto linesBefore = Console::lines().size();
    // The good images stand at both ends, so a facility that numbered items after skipping would
    // return the wrong identifiers. Two bad items must still share one line.
    const Pairs pairs = similar({{"0", &a}, {"1", &bad}, {"2", &bad}, {"3", &b}});
    EXPECT_EQ(pairs, (Pairs{{"0", "3"}}));
    const auto lines = Console::lines();
    ASSERT_EQ(lines.size(), linesBefore + 1) << "expected exactly one console line";
    EXPECT_TRUE(lines.back().contains(QStringLiteral("skipped 2 of 4"))) << lines.back().toStdString();
    EXPECT_TRUE(lines.back().contains(QStringLiteral("\"1\""))) << lines.back().toStdString();
}

// GoogleTest evaluates these values inside InitGoogleTest, not during static initialisation. The
// scenes drawn here therefore depend on main creating the QGuiApplication before that call.
INSTANTIATE_TEST_SUITE_P(Kinds, UndecodableData,
                         testing::Values(BadData{"Empty", {}}, BadData{"Garbage", Bytes(5000, 0x5a)},
                                         BadData{"HeaderOnly", firstBytes(simtest::sceneJpeg(5), 40)},
                                         BadData{"Png", simtest::scenePng(5)},
                                         BadData{"HugeDimensions", simtest::withDimensions(simtest::sceneJpeg(5), 60000, 60000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimilarityContract, DamagedStreamsNeverCrash)
{
    const Bytes whole = simtest::sceneJpeg(6);
    std::vector<Bytes> damaged;
    // Cuts the stream in the middle, just before its end, and after its first 700 bytes.
    for (std::size_t keep : {whole.size() / 2, whole.size() - 10, std::size_t{700}})
        damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    Bytes flipped = whole;
    // Inverts every 97th byte but leaves the first 600 alone, so that the damage begins some way
    // into the stream.
    for (std::size_t i = 600; i < flipped.size(); i += 97)
        flipped[i] ^= 0xff;
    damaged.push_back(flipped);
    damaged.push_back(simtest::withDimensions(whole, 12000, 12000)); // claims more pixels than it holds
    std::vector<std::pair<std::string, const Bytes*>> input{{"whole", &whole}};
    for (std::size_t i = 0; i < damaged.size(); ++i)
        input.emplace_back(std::to_string(i), &damaged[i]);
    // How much of a damaged stream still decodes is left open, so no particular pairs are
    // expected. Whatever is reported must join two different identifiers, both taken from the
    // input. Low is the loosest level and so gives damaged images the most chances to pair.
    for (const auto& [first, second] : similar(input, ImageHashingQuality::Low)) {
        EXPECT_NE(first, second);
        for (const std::string& id : {first, second})
            EXPECT_TRUE(std::any_of(input.begin(), input.end(), [&](const auto& in) { return in.first == id; })) << id;
    }
}

TEST(SimilarityContract, GreyJpegsArePairedWithEachOtherNotWithTheColourOriginal)
{
    const QImage scene = simtest::randomScene(8);
    // The third argument makes encodeJpeg store brightness alone, so colour and grey hold the same
    // scene and differ in chroma.
    const Bytes colour = simtest::encodeJpeg(scene, 0.9), grey = simtest::encodeJpeg(scene, 0.9, true);
    const Bytes greySmall = simtest::encodeJpeg(scene.scaled(scene.size() / 2), 0.5, true);
    // The grey copy is also halved and compressed harder, so the match has to survive that while
    // the missing colour still separates it from the original.
    EXPECT_EQ(similar({{"colour", &colour}, {"grey", &grey}, {"grey small", &greySmall}}), (Pairs{{"grey", "grey small"}}));
}

TEST(SimilarityContract, PlainImagesPairOnlyWithTheSameColour)
{
    // Both grey images have a 3:2 shape and differ only in size. The other plain ones share the
    // larger size, so colour alone has to keep them apart, and the photo checks that a plain image
    // does not match a detailed one.
    const Bytes grey = simtest::solidJpeg(Qt::gray, 300, 200), greySmall = simtest::solidJpeg(Qt::gray, 90, 60);
    const Bytes black = simtest::solidJpeg(Qt::black, 300, 200), white = simtest::solidJpeg(Qt::white, 300, 200);
    const Bytes red = simtest::solidJpeg(QColor(200, 30, 30), 300, 200), blue = simtest::solidJpeg(QColor(30, 30, 200), 300, 200);
    const Bytes photo = simtest::sceneJpeg(7);
    const Pairs pairs = similar({{"grey", &grey}, {"black", &black}, {"white", &white}, {"red", &red},
                                 {"blue", &blue}, {"photo", &photo}, {"grey small", &greySmall}});
    EXPECT_EQ(pairs, (Pairs{{"grey", "grey small"}}));
}

} // namespace
