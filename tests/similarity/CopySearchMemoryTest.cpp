// The copy search started from an earlier search's hits finds what a search from scratch finds,
// after photos are added, removed or changed, and asks only the queries it must.
#include "platform/similarity/CopySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

using namespace similarity;

namespace {

struct Photo {
    std::uint64_t id;
    CopyKeys keys;
};

// Photos in families of ten whose hashes lie a few bits apart, so that most queries find more
// neighbours than they keep.
Photo makePhoto(std::uint64_t id, std::mt19937_64& random)
{
    static std::vector<std::uint64_t> family;
    if (family.empty()) {
        std::mt19937_64 seeds(7);
        for (int f = 0; f < 40; ++f)
            family.push_back(seeds());
    }
    auto near = [&](std::uint64_t base, int bits) {
        for (int b = 0; b < bits; ++b)
            base ^= std::uint64_t{1} << (random() % 64);
        return base;
    };
    const std::uint64_t base = family[random() % family.size()];
    Photo photo {id, {}};
    photo.keys.turned[0] = near(base, 4);
    for (int t = 1; t < kTurns; ++t)
        photo.keys.turned[std::size_t(t)] = near(random(), 0);
    for (auto& window : photo.keys.windows)
        window = near(base, 6);
    return photo;
}

using Found = std::tuple<std::uint64_t, std::uint64_t, int, int, int>; // finder id, found id, turn, window, distance

std::vector<Found> search(const std::vector<Photo>& photos, CopySearchMemory* memory)
{
    std::vector<CopyKeys> keys;
    for (const Photo& photo : photos)
        keys.push_back(photo.keys);
    std::vector<Found> found;
    for (const CopyCandidate& c : findCopyCandidates(keys, 14, 2, memory))
        found.emplace_back(photos[c.a].id, photos[c.b].id, c.start.turn, c.start.window, c.distance);
    std::sort(found.begin(), found.end());
    return found;
}

using Hits = std::vector<std::vector<QueryHit>>;

// A memory that collects what the search hands back into `found`.
CopySearchMemory collecting(Hits& found, std::size_t count)
{
    CopySearchMemory memory;
    found.assign(count, {});
    memory.found = [&found](std::size_t photo, std::span<const QueryHit> hits) {
        EXPECT_TRUE(found.at(photo).empty()) << "photo " << photo << " handed back twice";
        found.at(photo).assign(hits.begin(), hits.end());
    };
    return memory;
}

CopySearchMemory rememberedFor(const std::vector<Photo>& photos, const std::vector<Photo>& before, const Hits& then, Hits& found)
{
    CopySearchMemory memory = collecting(found, photos.size());
    for (const Photo& photo : photos) {
        memory.ids.push_back(photo.id);
        const auto at = std::find_if(before.begin(), before.end(), [&](const Photo& p) { return p.id == photo.id; });
        memory.earlier.push_back(at == before.end() ? std::nullopt : std::optional(then[std::size_t(at - before.begin())]));
    }
    return memory;
}

} // namespace

TEST(CopySearchMemory, FindsWhatASearchFromScratchFinds)
{
    std::mt19937_64 random(3);
    std::vector<Photo> before;
    for (std::uint64_t id = 1; id <= 400; ++id)
        before.push_back(makePhoto(id, random));
    Hits firstHits;
    CopySearchMemory first = collecting(firstHits, before.size());
    first.ids.resize(before.size());
    first.earlier.resize(before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        first.ids[i] = before[i].id;
    EXPECT_EQ(search(before, &first), search(before, nullptr));
    const std::size_t allQueries = before.size() * (kTurns - 1 + kCopyWindowCount);
    EXPECT_EQ(first.queriesAsked, allQueries);

    struct Change {
        const char* name;
        std::vector<std::size_t> removed;  // positions in `before`
        int added;                         // new photos at the end
        std::vector<std::size_t> changed;  // positions whose photo gets new keys and a new id
        bool searchedAgain;                // too many new photos: every query is asked
    };
    const std::vector<Change> changes {
        {"nothing", {}, 0, {}, false},
        {"photos removed", {3, 50, 51, 200, 399}, 0, {}, false},
        {"photos added", {}, 25, {}, false},
        {"photos changed", {}, 0, {0, 10, 300}, false},
        {"all at once", {7, 8, 9}, 12, {100, 101}, false},
        {"more new photos than are remembered", {}, int(kMaxNewRemembered) + 1, {}, true},
    };
    for (const Change& change : changes) {
        std::vector<Photo> now;
        std::uint64_t nextId = 1000;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (std::count(change.removed.begin(), change.removed.end(), i))
                continue;
            if (std::count(change.changed.begin(), change.changed.end(), i))
                now.push_back(makePhoto(nextId++, random));
            else
                now.push_back(before[i]);
        }
        for (int k = 0; k < change.added; ++k)
            now.push_back(makePhoto(nextId++, random));

        Hits nowHits;
        CopySearchMemory memory = rememberedFor(now, before, firstHits, nowHits);
        EXPECT_EQ(search(now, &memory), search(now, nullptr)) << change.name;
        const std::size_t nowQueries = now.size() * (kTurns - 1 + kCopyWindowCount);
        if (change.searchedAgain) {
            EXPECT_EQ(memory.queriesAsked, nowQueries) << change.name;
        } else {
            // New and changed photos' queries, and those that lost a hit from a full list.
            const std::size_t fresh = std::size_t(change.added) + change.changed.size();
            EXPECT_GE(memory.queriesAsked, fresh * (kTurns - 1 + kCopyWindowCount)) << change.name;
            EXPECT_LT(memory.queriesAsked, nowQueries / 4) << change.name;
        }
        // What this search handed back is enough for the next: nothing asked again, the same found.
        Hits againHits;
        CopySearchMemory again = rememberedFor(now, now, nowHits, againHits);
        EXPECT_EQ(search(now, &again), search(now, nullptr)) << change.name;
        EXPECT_EQ(again.queriesAsked, 0u) << change.name;
        EXPECT_EQ(againHits, nowHits) << change.name;
    }
}
