/*
 * Keeps what a scan learns so that a repeat scan can skip work: the pair verdicts, the search hits
 * of single photos and the groups. The constructor loads the store's verdicts and this scan's
 * hits. searchMemory() then moves those hits to the copy search and collects changed rows through
 * its callback, and keepSearch() writes them. While pairs are judged, verdict() reads the loaded
 * verdicts without a lock and remember() gathers new ones, which save() writes at the end.
 * Throughout, a digest or key of 0 means that nothing is kept.
 */
#include "ScanMemory.h"

#include "ByteCoding.h"
#include "GroupBuilding.h"
#include "platform/foundation/Console.h"
#include "platform/photos/FingerprintStore.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <memory>

namespace DuplicateScan {

namespace {

// More stored rows than this many times the used ones (and some): only the used are kept.
constexpr std::size_t kStaleFactor = 3;
constexpr std::size_t kStaleSlack = 10000;

// With 1000 rows used, up to 13000 stored rows are tolerated. The slack spares small tables a full
// rewrite whenever the used set shrinks.
bool mostlyStale(std::size_t stored, std::size_t used)
{
    return stored > kStaleFactor * used + kStaleSlack;
}

// A kept hit: its query, its distance and the id of the photo it found.
constexpr qsizetype kHitBytes = sizeof(similarity::QueryHit::query) + sizeof(similarity::QueryHit::distance) + sizeof(similarity::QueryHit::id);

// Fields are written one after another, without the struct's padding, in the order decodeHits()
// reads them. Equal hits in equal order give equal bytes, which lets searchMemory() tell an
// unchanged row by its digest.
QByteArray encodeHits(std::span<const similarity::QueryHit> hits)
{
    QByteArray bytes(qsizetype(hits.size()) * kHitBytes, Qt::Uninitialized);
    char* out = bytes.data();
    for (const similarity::QueryHit& hit : hits) {
        ByteCoding::put(out, hit.query);
        ByteCoding::put(out, hit.distance);
        ByteCoding::put(out, hit.id);
    }
    return bytes;
}

std::optional<std::vector<similarity::QueryHit>> decodeHits(QByteArrayView bytes)
{
    // An empty row passes this check and decodes to an empty list: the photo was searched and
    // nothing was found. That differs from nullopt, which stands for unusable bytes.
    if (bytes.size() % kHitBytes != 0)
        return std::nullopt;
    std::vector<similarity::QueryHit> hits(std::size_t(bytes.size() / kHitBytes));
    const char* in = bytes.data();
    for (similarity::QueryHit& hit : hits) {
        hit.query = ByteCoding::take<std::uint16_t>(in);
        hit.distance = ByteCoding::take<std::uint16_t>(in);
        hit.id = ByteCoding::take<std::uint64_t>(in);
    }
    return hits;
}

// The level's thresholds, as the keys of what a scan keeps take them.
std::array<float, 4> rulesOf(const similarity::LevelThresholds& thresholds)
{
    return {float(thresholds.maxHashDistance), thresholds.maxChangedShare, thresholds.maxChromaDistance, thresholds.maxBrightnessDifference};
}

} // namespace

// A hash that happens to be 0 becomes 1, because 0 is taken to mean "no digest". The digests of
// unchanged prints and of unchanged hit rows therefore cannot be mistaken for missing ones.
std::uint64_t printDigest(QByteArrayView storedBytes)
{
    const std::uint64_t digest = XXH3_64bits(storedBytes.data(), std::size_t(storedBytes.size()));
    return digest == 0 ? 1 : digest;
}

std::uint64_t keptResultKey(std::span<const std::uint64_t> digests, std::span<const QSize> sizes,
                            const similarity::LevelThresholds& thresholds)
{
    // One photo without a digest is enough to give up the key: a change in that photo could not be
    // noticed, so old groups might be served for it.
    if (std::find(digests.begin(), digests.end(), 0) != digests.end())
        return 0;
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state)
        return 0;
    XXH3_64bits_reset_withSeed(state.get(), kGroupingVersion);
    const std::array<float, 4> rules = rulesOf(thresholds);
    XXH3_64bits_update(state.get(), rules.data(), sizeof rules);
    // Digests go in by position, so the same photos in another order give another key. This is
    // needed because the stored groups name photos by index.
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const QSize size = i < sizes.size() ? sizes[i] : QSize();
        // Width fills the upper 32 bits and height the lower, so 4000 × 3000 and 3000 × 4000
        // differ. Casting through uint32 stops a negative height from spreading its sign bits over
        // the width, as with the −1 × −1 of a default QSize.
        const std::array<std::uint64_t, 2> words {digests[i], std::uint64_t(std::uint32_t(size.width())) << 32 | std::uint32_t(size.height())};
        XXH3_64bits_update(state.get(), words.data(), sizeof words);
    }
    const std::uint64_t key = XXH3_64bits_digest(state.get());
    return key == 0 ? 1 : key;
}

// Just the index pairs are stored, two numbers for each; decodeGroups() works the groups out again
// from them.
QByteArray encodeGroups(const Groups& groups)
{
    QByteArray bytes(qsizetype(groups.pairs.size() * 2 * sizeof(std::uint32_t)), Qt::Uninitialized);
    char* out = bytes.data();
    for (const auto& [i, j] : groups.pairs) {
        ByteCoding::put(out, i);
        ByteCoding::put(out, j);
    }
    return bytes;
}

// Replays the pairs through a UnionFind, as a fresh scan would. With count 5, the pairs (0, 1) and
// (1, 4) put photos 0, 1 and 4 in one group.
std::optional<Groups> decodeGroups(QByteArrayView bytes, std::size_t count)
{
    constexpr qsizetype kPairBytes = 2 * sizeof(std::uint32_t);
    if (bytes.size() % kPairBytes != 0)
        return std::nullopt;
    std::vector<similarity::IndexPair> pairs(std::size_t(bytes.size() / kPairBytes));
    UnionFind groups(count);
    const char* in = bytes.data();
    for (similarity::IndexPair& pair : pairs) {
        pair.first = ByteCoding::take<std::uint32_t>(in);
        pair.second = ByteCoding::take<std::uint32_t>(in);
        // This must come before unite(), which takes the values as indices. Since first < second <
        // count, the one upper bound covers both.
        if (pair.first >= pair.second || pair.second >= count)
            return std::nullopt;
        groups.unite(pair.first, pair.second);
    }
    return finishGroups(count, std::move(pairs), groups);
}

// m_ids takes its size from m_digests, not from the parameter, which has been moved from by then.
// This relies on m_digests being declared before m_ids.
ScanMemory::ScanMemory(FingerprintStore& store, std::span<const QByteArray> paths, std::vector<std::uint64_t> digests,
                       const similarity::LevelThresholds& thresholds)
    : m_store(store)
    , m_digests(std::move(digests))
    , m_ids(m_digests.size())
{
    // Known holds an atomic and can be neither copied nor moved, so try_emplace builds it inside
    // the map.
    store.forEachVerdict([&](std::uint64_t key, bool same) { m_known.try_emplace(key, same); });
    const std::array<float, 4> rules = rulesOf(thresholds);
    // The thresholds and the judgement version are folded into one word here, once, so that each
    // pair's key needs a single word for them.
    m_rules = XXH3_64bits_withSeed(rules.data(), sizeof rules, kJudgementVersion);
    // An item's id: its path, its print and the search's distance. Unique within a scan (one
    // item per path); an item that is not kept gets one that names no stored row.
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        const QByteArray& path = i < paths.size() ? paths[i] : QByteArray();
        // The print's digest is part of the seed, so a photo edited under the same path gets a new
        // id and its old hits are not found.
        const std::uint64_t seed = m_digests[i] ^ (std::uint64_t(thresholds.maxHashDistance) << 56) ^ kJudgementVersion;
        m_ids[i] = XXH3_64bits_withSeed(path.constData(), std::size_t(path.size()), seed);
    }
    // Only this scan's rows are decoded; the others are counted.
    std::unordered_map<std::uint64_t, std::uint32_t> itemOfId;
    itemOfId.reserve(m_ids.size());
    for (std::uint32_t i = 0; i < m_ids.size(); ++i)
        if (m_digests[i] != 0)
            itemOfId.emplace(m_ids[i], i);
    m_knownHits.resize(m_ids.size());
    store.forEachSearchHits([&](std::uint64_t id, QByteArrayView hits) {
        ++m_knownHitRows;
        const auto at = itemOfId.find(id);
        if (at == itemOfId.end())
            return;
        KnownHits& known = m_knownHits[at->second];
        // A row that does not decode leaves the digest at 0, as if there were none, so
        // searchMemory()'s callback will write a new one.
        known.hits = decodeHits(hits);
        if (known.hits)
            known.digest = printDigest(hits);
    });
}

// Runs on many threads without a lock: the map itself stays fixed while pairs are judged, and just
// its atomic flags and the counters change.
ScanMemory::Asked ScanMemory::verdict(std::uint32_t i, std::uint32_t j, std::span<const similarity::CopyStart> startsIJ,
                                     std::span<const similarity::CopyStart> startsJI)
{
    std::uint64_t di = i < m_digests.size() ? m_digests[i] : 0, dj = j < m_digests.size() ? m_digests[j] : 0;
    if (di == 0 || dj == 0)
        return {};
    // One order whatever the items' order in this scan.
    if (di > dj) {
        // The starts must be swapped along with the digests, or the key would tie each list to the
        // wrong print.
        std::swap(di, dj);
        std::swap(startsIJ, startsJI);
    }
    // The key's words on the stack (a pair has a few starts; many go to the heap).
    std::array<std::uint64_t, 64> local;
    std::vector<std::uint64_t> large;
    // Five words are fixed: two digests, the rules and the two list lengths. Up to 59 starts in
    // total therefore fit in the local array.
    const std::size_t count = 5 + startsIJ.size() + startsJI.size();
    if (count > local.size())
        large.resize(count);
    std::uint64_t* words = count > local.size() ? large.data() : local.data();
    std::size_t n = 0;
    for (std::uint64_t word : {di, dj, m_rules})
        words[n++] = word;
    for (std::span<const similarity::CopyStart> starts : {startsIJ, startsJI}) {
        // The length in front keeps the lists apart: {a} and {b} give 1, a, 1, b, while {a, b} and
        // an empty list give 2, a, b, 0.
        words[n++] = starts.size();
        for (const similarity::CopyStart& start : starts)
            words[n++] = std::uint64_t(std::uint32_t(start.turn)) << 32 | std::uint32_t(start.window);
    }
    const std::uint64_t key = XXH3_64bits(words, n * sizeof(std::uint64_t));
    if (const auto known = m_known.find(key); known != m_known.end()) {
        // exchange() returns the former value, so just the first thread to use a verdict counts
        // it. m_usedKeys thus counts distinct keys, and m_reused counts servings.
        if (!known->second.used.exchange(true, std::memory_order_relaxed))
            m_usedKeys.fetch_add(1, std::memory_order_relaxed);
        m_reused.fetch_add(1, std::memory_order_relaxed);
        return {known->second.same, key};
    }
    return {std::nullopt, key};
}

void ScanMemory::remember(std::uint64_t key, bool same)
{
    if (key == 0)
        return;
    // New verdicts go to m_fresh and not to m_known, since adding to the map would disturb the
    // lookups that run without this lock.
    std::lock_guard lock(m_mutex);
    m_fresh.emplace_back(key, same);
}

// Two numberings meet here: k is a position in `searched`, i the item's index in the scan. The
// search speaks in k, and m_searched translates back when it reports.
similarity::CopySearchMemory ScanMemory::searchMemory(std::span<const std::uint32_t> searched)
{
    similarity::CopySearchMemory memory;
    memory.ids.reserve(searched.size());
    memory.earlier.resize(searched.size());
    m_searched.assign(searched.begin(), searched.end());
    m_earlierHits.assign(searched.size(), 0);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < searched.size(); ++k) {
        const std::uint32_t i = searched[k];
        memory.ids.push_back(m_ids[i]);
        if (m_digests[i] == 0)
            continue;
        ++kept;
        if (i < m_knownHits.size() && m_knownHits[i].hits) {
            memory.earlier[k] = std::move(m_knownHits[i].hits); // a large library's hits take room: never two copies
            m_earlierHits[k] = m_knownHits[i].digest;
        }
    }
    m_replaceAllHits = mostlyStale(m_knownHitRows, kept);
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<KnownHits>().swap(m_knownHits);
    m_hitRows.clear();
    // The callback holds `this`, so this object must stay in place until the search is over. It
    // appends to m_hitRows without a lock, so its calls must not overlap.
    memory.found = [this](std::size_t k, std::span<const similarity::QueryHit> hits) {
        const std::uint32_t i = m_searched[k];
        if (m_digests[i] == 0)
            return;
        QByteArray bytes = encodeHits(hits);
        // When the whole table is to be replaced, unchanged rows must be handed over too, or they
        // would be lost. Otherwise a row is written if its digest differs; an item without an
        // earlier row has 0 there, which no digest equals.
        if (m_replaceAllHits || m_earlierHits[k] != printDigest(bytes))
            m_hitRows.emplace_back(m_ids[i], std::move(bytes));
    };
    return memory;
}

void ScanMemory::keepSearch(const similarity::CopySearchMemory& memory)
{
    m_queriesAsked = memory.queriesAsked;
    // A replacement goes ahead even with no rows, so that the stale ones still disappear.
    if (m_replaceAllHits || !m_hitRows.empty())
        m_store.storeSearchHits(m_hitRows, m_replaceAllHits);
    std::vector<std::pair<std::uint64_t, QByteArray>>().swap(m_hitRows);
}

// Call this once judging has ended: m_fresh is read here without the lock.
void ScanMemory::save()
{
    const std::size_t used = m_usedKeys.load();
    const std::size_t needed = used + m_fresh.size();
    // When the table is replaced, the verdicts this scan used are written again beside the new
    // ones. Otherwise the new ones are added, and with none the store is not touched.
    if (mostlyStale(m_known.size(), needed)) {
        std::vector<std::pair<std::uint64_t, bool>> kept = m_fresh;
        kept.reserve(needed);
        for (const auto& [key, known] : m_known)
            if (known.used.load(std::memory_order_relaxed))
                kept.emplace_back(key, known.same);
        m_store.storeVerdicts(kept, true);
        Console::log(QStringLiteral("Duplicate scan: %1 pair verdicts kept, %2 no longer needed dropped")
                         .arg(kept.size())
                         .arg(m_known.size() - used));
    } else if (!m_fresh.empty()) {
        m_store.storeVerdicts(m_fresh);
    }
}

} // namespace DuplicateScan
