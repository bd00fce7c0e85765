// ScanMemory: what earlier duplicate photo scans learnt about pairs of photos, so that a repeat
// scan neither searches nor judges again what has not changed.
//
// - Verdicts on candidate pairs that needed the placement search (turned and cropped copies),
//   each kept under a key made of everything it depends on: the digests of the two prints
//   (their stored bytes, printDigest), where the candidate search found one in the other (the
//   starts), the level's thresholds and kJudgementVersion. A changed file, another level or
//   another judgement asks under another key, so a stale verdict is never served. The key does
//   not depend on the items' order in the scan.
// - Per photo, what its copy-search queries found (CopySearch.h), under the photo's id: its
//   path, its print's digest and the level's hash distance. The copy search then asks only the
//   queries of new or changed photos, and looks for those few among the others' hits.
// - Items whose digest is 0 (no store, or a print that could not be kept) are always searched
//   and judged, and nothing of theirs is kept.
// - The search's hits are encoded as it hands them over, and only changed rows are held;
//   keepSearch() writes them at once (so they need not stay in memory while pairs are judged); save() writes the new verdicts. Each in one transaction. When the
//   store holds many more rows than the scan used (the library changed a lot, or another folder
//   was scanned), only the used ones are kept, so the tables do not grow for ever.
//
// - The groups of the latest scan, under a key made of every photo's digest and pixel size in
//   the scan's order, the level's thresholds and kGroupingVersion (keptResultKey). A scan of
//   the very same photos takes them as they are, and neither searches nor judges.
//
// Thread: judge(), verdict() and remember() may be called from many threads at once; the rest
// from one.
#pragma once

#include "engine/duplicates/DuplicateGrouping.h"
#include "platform/similarity/CopySearch.h"
#include "platform/similarity/SimilarPairs.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <optional>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class FingerprintStore;

namespace DuplicateScan {

// Raise when the judgement of a pair or the copy search changes for the same prints.
inline constexpr std::uint64_t kJudgementVersion = 1;

// Raise when the groups found for the same prints change (the searches, the judgement, how
// groups grow).
inline constexpr std::uint64_t kGroupingVersion = 1;

std::uint64_t printDigest(QByteArrayView storedBytes);

// The key of a scan's groups; 0 (nothing is kept) when a photo's print is not kept (digest 0).
std::uint64_t keptResultKey(std::span<const std::uint64_t> digests, std::span<const QSize> sizes,
                            const similarity::LevelThresholds& thresholds);
QByteArray encodeGroups(const Groups& groups);
// The groups of `count` photos; nothing for bytes that are not such an encoding.
std::optional<Groups> decodeGroups(QByteArrayView bytes, std::size_t count);

class ScanMemory {
public:
    // Reads what `store` holds; one path (raw bytes) and one digest (0: not kept) per item.
    ScanMemory(FingerprintStore& store, std::span<const QByteArray> paths, std::vector<std::uint64_t> digests,
               const similarity::LevelThresholds& thresholds);

    // The verdict on items i and j found at these starts: the kept one, else judge()'s.
    template <typename Judge>
    bool judge(std::uint32_t i, std::uint32_t j, std::span<const similarity::CopyStart> startsIJ,
               std::span<const similarity::CopyStart> startsJI, Judge&& judge)
    {
        const Asked asked = verdict(i, j, startsIJ, startsJI);
        if (asked.verdict)
            return *asked.verdict;
        const bool same = judge();
        remember(asked.key, same);
        return same;
    }

    // The two halves of judge(): the kept verdict, if any, and the key a new one is kept under
    // (0: nothing is kept for these items).
    struct Asked {
        std::optional<bool> verdict;
        std::uint64_t key = 0;
    };
    Asked verdict(std::uint32_t i, std::uint32_t j, std::span<const similarity::CopyStart> startsIJ,
                  std::span<const similarity::CopyStart> startsJI);
    void remember(std::uint64_t key, bool same);

    // The copy search's memory for the items `searched` (scan indices, in the search's order;
    // once a scan); it hands what the search finds back here, and keepSearch() keeps it.
    similarity::CopySearchMemory searchMemory(std::span<const std::uint32_t> searched);
    void keepSearch(const similarity::CopySearchMemory& memory);

    void save();

    std::size_t verdictsReused() const { return m_reused; }
    std::size_t pairsJudged() const { return m_fresh.size(); }
    std::size_t queriesAsked() const { return m_queriesAsked; }

private:
    FingerprintStore& m_store;
    std::vector<std::uint64_t> m_digests;
    std::vector<std::uint64_t> m_ids;
    std::uint64_t m_rules = 0;
    struct Known {
        explicit Known(bool verdict)
            : same(verdict)
        {
        }
        bool same;
        std::atomic<bool> used {false}; // asked for by this scan
    };
    std::unordered_map<std::uint64_t, Known> m_known; // not changed while pairs are judged
    std::mutex m_mutex;
    std::vector<std::pair<std::uint64_t, bool>> m_fresh;
    std::atomic<std::size_t> m_reused {0};   // verdicts served
    std::atomic<std::size_t> m_usedKeys {0}; // distinct kept verdicts served
    struct KnownHits {
        std::optional<std::vector<similarity::QueryHit>> hits;
        std::uint64_t digest = 0; // of their stored bytes
    };
    std::vector<KnownHits> m_knownHits; // per item, until the search starts
    std::size_t m_knownHitRows = 0;
    std::vector<std::uint32_t> m_searched;
    std::vector<std::uint64_t> m_earlierHits; // per searched item: digest of its stored hits (0: none)
    bool m_replaceAllHits = false;
    std::vector<std::pair<std::uint64_t, QByteArray>> m_hitRows; // to be written
    std::size_t m_queriesAsked = 0;
};

} // namespace DuplicateScan
