// The multi-index pair search must report exactly the pairs a full comparison finds.
#include "platform/similarity/HashPairSearch.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace {

using similarity::IndexPair;

// The reference answer, found by comparing every pair. Pairs come out with i < j, ordered by i and
// then j, and since the test compares whole vectors, findHashPairs has to return that same order.
std::vector<IndexPair> allPairsWithin(const std::vector<std::uint64_t>& hashes, int radius)
{
    std::vector<IndexPair> pairs;
    for (std::uint32_t i = 0; i < hashes.size(); ++i)
        for (std::uint32_t j = i + 1; j < hashes.size(); ++j)
            if (std::popcount(hashes[i] ^ hashes[j]) <= radius)
                pairs.emplace_back(i, j);
    return pairs;
}

// Random hashes with near copies planted at every distance up to 24 bits, plus exact repeats.
std::vector<std::uint64_t> hashesWithNearCopies(std::size_t count, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> hashes;
    while (hashes.size() < count) {
        const std::uint64_t hash = random();
        hashes.push_back(hash);
        // Draws 0 to 24 flips. A bit drawn twice flips back, so the real distance may be smaller:
        // three flips that hit one bit twice leave a distance of 1.
        const int flips = static_cast<int>(random() % 25);
        std::uint64_t copy = hash;
        for (int f = 0; f < flips; ++f)
            copy ^= std::uint64_t{1} << (random() % 64);
        hashes.push_back(copy);
        if (random() % 10 == 0)
            hashes.push_back(hash);
    }
    // A round adds two or three hashes and can overshoot, so the surplus is cut off. For a count
    // of 1 this leaves one hash without its copy.
    hashes.resize(count);
    std::shuffle(hashes.begin(), hashes.end(), random);
    return hashes;
}

class HashPairSearch : public testing::TestWithParam<int> {};

TEST_P(HashPairSearch, FindsExactlyThePairsWithinTheRadius)
{
    const int radius = GetParam();
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}, std::size_t{3000}}) {
        const auto hashes = hashesWithNearCopies(count, 7u + static_cast<std::uint32_t>(radius));
        const auto expected = allPairsWithin(hashes, radius);
        EXPECT_EQ(similarity::findHashPairs(hashes, radius), expected) << count << " hashes, radius " << radius;
        // The result must not depend on how many threads share the search.
        EXPECT_EQ(similarity::findHashPairs(hashes, radius, 1), expected) << count << " hashes, one thread";
    }
}

// The largest radius equals the largest number of flips planted.
INSTANTIATE_TEST_SUITE_P(Radii, HashPairSearch, testing::Values(0, 1, 3, 4, 7, 12, 14, 15, 18, 19, 22, 24));

TEST(HashPairSearchInput, NegativeRadiusFindsNothing)
{
    const std::vector<std::uint64_t> same(5, 42);
    EXPECT_TRUE(similarity::findHashPairs(same, -1).empty());
    // Five equal hashes form 5 × 4 / 2 = 10 pairs at distance 0.
    EXPECT_EQ(similarity::findHashPairs(same, 0).size(), 10u);
}

} // namespace
