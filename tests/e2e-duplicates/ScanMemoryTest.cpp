// What duplicate scans keep for the next one: verdicts on photo pairs, served only for the same
// prints, starts and rules (in either order), never stored for prints that are not kept, and
// thinned when most are stale.
#include "engine/duplicates/ScanMemory.h"
#include "platform/photos/FingerprintStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <tuple>
#include <vector>

using DuplicateScan::ScanMemory;
using similarity::CopyStart;

namespace {

class KeptVerdicts : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        store = FingerprintStore::open(folder.path() + "/index.sqlite", &error);
        ASSERT_TRUE(store) << error.toStdString();
    }

    QTemporaryDir folder;
    std::unique_ptr<FingerprintStore> store;
    const std::vector<QByteArray> paths {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"};
};

} // namespace

TEST_F(KeptVerdicts, AreServedOnlyForTheSamePrintsStartsAndRules)
{
    const auto high = similarity::thresholdsForLevel(2), highest = similarity::thresholdsForLevel(3);
    const std::vector<CopyStart> found {{1, -1}, {0, 7}}, other {{0, 8}};
    {
        // Items 0 and 1: a pair judged the same.
        ScanMemory first(*store, paths, {11, 22, 0}, high);
        EXPECT_TRUE(first.judge(0, 1, found, {}, [] { return true; }));
        first.save();
    }

    struct Ask {
        const char* name;
        std::vector<std::uint64_t> digests;
        std::uint32_t i, j;
        std::vector<CopyStart> startsIJ, startsJI;
        similarity::LevelThresholds rules;
        bool served;
    };
    const std::vector<Ask> asks {
        {"the same pair", {11, 22}, 0, 1, found, {}, high, true},
        {"the two items the other way round", {11, 22}, 1, 0, {}, found, high, true},
        {"the same prints at other places in this scan", {5, 22, 7, 11}, 3, 1, found, {}, high, true},
        {"found at other starts", {11, 22}, 0, 1, other, {}, high, false},
        {"found the other way", {11, 22}, 0, 1, {}, found, high, false},
        {"one file changed", {11, 23}, 0, 1, found, {}, high, false},
        {"another level", {11, 22}, 0, 1, found, {}, highest, false},
        {"a print that is not kept", {11, 0}, 0, 1, found, {}, high, false},
    };
    for (const Ask& ask : asks) {
        ScanMemory verdicts(*store, paths, ask.digests, ask.rules);
        int judged = 0;
        // A fresh judgement says "not the same": only a served verdict says "the same".
        const bool same = verdicts.judge(ask.i, ask.j, ask.startsIJ, ask.startsJI, [&] { ++judged; return false; });
        EXPECT_EQ(same, ask.served) << ask.name;
        EXPECT_EQ(judged, ask.served ? 0 : 1) << ask.name;
        EXPECT_EQ(verdicts.verdictsReused(), ask.served ? 1u : 0u) << ask.name;
        // Not saved: each ask sees only the first scan's verdict.
    }
}

TEST_F(KeptVerdicts, NewOnesAreAddedAndMostlyStaleOnesThinned)
{
    const auto high = similarity::thresholdsForLevel(2);
    {
        ScanMemory verdicts(*store, paths, {11, 22, 33}, high);
        verdicts.judge(0, 1, {}, {}, [] { return true; });
        verdicts.save();
    }
    {
        // Another pair, added beside the first; a print that is not kept adds nothing.
        ScanMemory verdicts(*store, paths, {11, 22, 33, 0}, high);
        EXPECT_TRUE(verdicts.judge(0, 1, {}, {}, [] { return false; }));
        EXPECT_FALSE(verdicts.judge(1, 2, {}, {}, [] { return false; }));
        EXPECT_FALSE(verdicts.judge(2, 3, {}, {}, [] { return false; }));
        EXPECT_EQ(verdicts.pairsJudged(), 1u);
        verdicts.save();
    }
    EXPECT_EQ(store->storedVerdicts().size(), 2u);

    // A store full of verdicts on pairs this scan never meets (another folder, files long gone).
    std::vector<std::pair<std::uint64_t, bool>> stale;
    for (std::uint64_t key = 1; key <= 20000; ++key)
        stale.emplace_back(key * 7919, key % 2 == 0);
    ASSERT_TRUE(store->storeVerdicts(stale));
    ASSERT_EQ(store->storedVerdicts().size(), 20002u);
    {
        ScanMemory verdicts(*store, paths, {11, 22, 33}, high);
        EXPECT_TRUE(verdicts.judge(0, 1, {}, {}, [] { return false; }));
        EXPECT_FALSE(verdicts.judge(0, 2, {}, {}, [] { return false; }));
        verdicts.save();
    }
    {
        // Only what the last scan used or judged is left, and still served.
        EXPECT_EQ(store->storedVerdicts().size(), 2u);
        ScanMemory verdicts(*store, paths, {11, 22, 33}, high);
        EXPECT_TRUE(verdicts.judge(0, 1, {}, {}, [] { return false; }));
        EXPECT_EQ(verdicts.verdictsReused(), 1u);
    }
}

// A scan's groups are kept under a key of everything they depend on, and read back only whole.
TEST(KeptGroups, KeyChangesWithEveryInputAndDamagedBytesAreRefused)
{
    const auto high = similarity::thresholdsForLevel(2);
    const std::vector<std::uint64_t> digests {11, 22, 33};
    const std::vector<QSize> sizes {{640, 480}, {640, 480}, {480, 640}};
    const std::uint64_t key = DuplicateScan::keptResultKey(digests, sizes, high);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(DuplicateScan::keptResultKey(digests, sizes, high), key);
    struct Other {
        const char* name;
        std::vector<std::uint64_t> digests;
        std::vector<QSize> sizes;
        similarity::LevelThresholds rules;
    };
    const std::vector<Other> others {
        {"a changed print", {11, 23, 33}, sizes, high},
        {"another order", {22, 11, 33}, sizes, high},
        {"a photo more", {11, 22, 33, 44}, {{640, 480}, {640, 480}, {480, 640}, {1, 1}}, high},
        {"another size", digests, {{640, 480}, {640, 480}, {640, 480}}, high},
        {"another level", digests, sizes, similarity::thresholdsForLevel(3)},
    };
    for (const Other& other : others)
        EXPECT_NE(DuplicateScan::keptResultKey(other.digests, other.sizes, other.rules), key) << other.name;
    EXPECT_EQ(DuplicateScan::keptResultKey(std::vector<std::uint64_t> {11, 0, 33}, sizes, high), 0u) << "a print not kept";

    DuplicateScan::Groups groups;
    groups.pairs = {{0, 2}, {1, 3}, {2, 4}};
    groups.groupOf = {0, 1, 0, 1, 0, -1};
    const QByteArray bytes = DuplicateScan::encodeGroups(groups);
    const std::optional<DuplicateScan::Groups> back = DuplicateScan::decodeGroups(bytes, 6);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pairs, groups.pairs);
    EXPECT_EQ(back->groupOf, groups.groupOf);
    EXPECT_TRUE(DuplicateScan::decodeGroups(QByteArray(), 6).has_value());
    for (const auto& [name, damaged, count] : std::vector<std::tuple<const char*, QByteArray, std::size_t>> {
             {"cut off", bytes.left(bytes.size() - 1), 6},
             {"a photo beyond the scan", bytes, 4},
             {"a pair out of order", DuplicateScan::encodeGroups({{{3, 1}}, {}, {}}), 6},
             {"a photo paired with itself", DuplicateScan::encodeGroups({{{2, 2}}, {}, {}}), 6},
         })
        EXPECT_FALSE(DuplicateScan::decodeGroups(damaged, count).has_value()) << name;
}
