// The facility on the labeled set of generated photos: at the level the duplicate finders use,
// it must find the copies (resized, recompressed, cropped, brightened, converted, captioned) and
// must not pair the look-alike distractors.
#include "platform/similarity/ImageSimilarity.h"
#include "platform/similarity/SimilarPairs.h"
#include "tests/similarity/testset/SimilarityTestSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using simtest::Encoding;
using simtest::TestSet;

// Built on first use and then shared by both encodings, because rendering the full set is the slow
// part. The first call comes from a test body, when main has already created the QGuiApplication
// that drawing needs.
const TestSet& labeledSet()
{
    static const TestSet set = simtest::makeTestSet();
    return set;
}

std::vector<ImageSimilarityItem> itemsOf(const TestSet& set, Encoding encoding)
{
    std::vector<ImageSimilarityItem> items;
    // Image names serve as identifiers, which lets positionsOf translate the reported pairs back
    // into positions.
    for (const auto& image : set.images)
        items.push_back({image.name, image.bytes(encoding)});
    return items;
}

// Pairs as positions into the set, checking that every identifier is one that was passed in.
std::vector<std::pair<std::size_t, std::size_t>> positionsOf(const TestSet& set,
                                                             const std::vector<ImageSimilarityPair>& pairs)
{
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < set.images.size(); ++i)
        position[set.images[i].name] = i;
    std::vector<std::pair<std::size_t, std::size_t>> result;
    for (const auto& [a, b] : pairs) {
        EXPECT_TRUE(position.count(a)) << "unknown identifier " << a;
        EXPECT_TRUE(position.count(b)) << "unknown identifier " << b;
        // An unknown name has already failed the test and is left out here. Looking it up with
        // operator[] would insert it with position 0 and blame the first image.
        if (position.count(a) && position.count(b))
            result.emplace_back(position[a], position[b]);
    }
    return result;
}

// Runs once a test has failed. It reports each pair across families as a failure of its own and
// prints how often each variant took part in a missed pair.
void explainMistakes(const TestSet& set, const std::vector<std::pair<std::size_t, std::size_t>>& pairs)
{
    std::set<std::pair<std::size_t, std::size_t>> found;
    for (auto [a, b] : pairs) {
        // Stores the smaller position first, the form in which the search for missed pairs below
        // looks them up.
        found.insert({std::min(a, b), std::max(a, b)});
        if (set.images[a].family != set.images[b].family)
            ADD_FAILURE() << "false pair " << set.images[a].name << " ~ " << set.images[b].name;
    }
    std::map<std::string, int> missedByVariant;
    for (std::size_t a = 0; a < set.images.size(); ++a)
        for (std::size_t b = a + 1; b < set.images.size(); ++b)
            if (set.images[a].family == set.images[b].family && !found.count({a, b})) {
                // A missed pair counts for both of its variants, so the totals add up to twice the
                // number of misses. A variant that matches poorly stands out because it collects a
                // miss from each relative.
                ++missedByVariant[simtest::variantName(set.images[a].variant)];
                ++missedByVariant[simtest::variantName(set.images[b].variant)];
            }
    for (const auto& [variant, count] : missedByVariant)
        std::printf("  missed pairs involving %-9s %d\n", variant.c_str(), count);
}

class SimilarityQuality : public testing::TestWithParam<Encoding> {};

} // namespace

namespace simtest {
// Has to live in simtest, the namespace of Encoding, because GoogleTest finds it by
// argument-dependent lookup.
void PrintTo(Encoding encoding, std::ostream* out)
{
    *out << (encoding == Encoding::ScanThumbnail ? "scan thumbnails" : "library files");
}
} // namespace simtest

namespace {

TEST_P(SimilarityQuality, LevelTwoFindsCopiesAndNotLookAlikes)
{
    const TestSet& set = labeledSet();
    const auto items = itemsOf(set, GetParam());
    // The names returned by the facility become positions, which scorePairs then compares with the
    // family labels.
    const auto pairs = positionsOf(set, ImageSimilarity::sharedInstance().similarImages(ImageHashingQuality::High, items));
    const simtest::PairScore score = simtest::scorePairs(set, pairs);
    std::printf("level 2, %s: %zu images, %zu true pairs, %zu reported, %zu correct: precision %.4f, recall %.4f\n",
                GetParam() == Encoding::ScanThumbnail ? "scan thumbnails (180 px, JPEG 0.1)" : "library files",
                set.images.size(), score.truePairs, score.reportedPairs, score.correctPairs, score.precision(),
                score.recall());
    // scorePairs counts an unordered pair once, so (3, 7) and (7, 3) together give 1 reported pair
    // against a size of 2.
    EXPECT_EQ(score.reportedPairs, pairs.size()) << "a pair was reported twice";
    EXPECT_GE(score.precision(), 0.98);
    EXPECT_GE(score.recall(), 0.90);
    // The EXPECT checks above let the test continue, so the details can still be printed after one
    // of them fails.
    if (HasFailure())
        explainMistakes(set, pairs);
}

// Stricter levels report a subset of looser ones, and the strictest still pairs plain re-encodes.
TEST(SimilarityLevels, AreNested)
{
    const TestSet set = simtest::makeTestSet(4); // half the set keeps four levels quick
    const auto items = itemsOf(set, Encoding::ScanThumbnail);
    std::vector<std::set<ImageSimilarityPair>> byLevel;
    // The index in byLevel equals the numeric level, from 0, the loosest, to 3, the strictest.
    for (int level = 0; level <= 3; ++level) {
        const auto pairs = ImageSimilarity::sharedInstance().similarImages(static_cast<ImageHashingQuality>(level), items);
        byLevel.emplace_back(pairs.begin(), pairs.end());
        std::printf("level %d: %zu pairs\n", level, pairs.size());
    }
    // Pairs are looked up in the order they were reported. That works because all levels receive
    // the same items and put the earlier one first.
    for (int level = 1; level <= 3; ++level)
        for (const auto& pair : byLevel[level])
            EXPECT_TRUE(byLevel[level - 1].count(pair))
                << pair.first << " ~ " << pair.second << " at level " << level << " but not at " << level - 1;
    std::size_t reencodes = 0, found = 0;
    // Counts original–half and original–PNG pairs. Requiring a < b keeps the two names in the
    // order in which the facility reports them.
    for (std::size_t a = 0; a < set.images.size(); ++a)
        for (std::size_t b = 0; b < set.images.size(); ++b)
            if (a < b && set.images[a].family == set.images[b].family && set.images[a].variant == simtest::Variant::Original
                && (set.images[b].variant == simtest::Variant::Half || set.images[b].variant == simtest::Variant::PngRoundTrip)) {
                ++reencodes;
                found += byLevel[3].count({set.images[a].name, set.images[b].name});
            }
    // Four groups of five scenes make 20 families. With the original ahead of its copies that is
    // 40 such pairs, of which 40 * 9 / 10 = 36 must be found.
    EXPECT_GE(found, reencodes * 9 / 10) << "level 3 found " << found << " of " << reencodes << " re-encoded copies";
}

// GoogleTest allows no spaces in test names, so these differ from the text PrintTo writes.
INSTANTIATE_TEST_SUITE_P(Encodings, SimilarityQuality, testing::Values(Encoding::ScanThumbnail, Encoding::LibraryFile),
                         [](const auto& info) { return info.param == Encoding::ScanThumbnail ? "ScanThumbnails" : "LibraryFiles"; });

} // namespace
