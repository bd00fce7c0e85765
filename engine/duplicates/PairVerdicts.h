// PairVerdicts: the verdicts of earlier scans on candidate pairs of photos, so that a repeat scan
// does not run the placement search again on a pair it has already judged.
//
// - A verdict is kept under a key made of everything it depends on: the digests of the two
//   prints (their stored bytes, printDigest), where the candidate search found one in the other
//   (the starts), the level's thresholds and kJudgementVersion. A changed file, another level or
//   another judgement asks under another key, so a stale verdict is never served. The key does
//   not depend on the items' order in the scan.
// - Items whose digest is 0 (no store, or a print that could not be kept) are always judged.
// - save() writes the scan's new verdicts to the store in one transaction. When the store holds
//   many more verdicts than the scan used (the library changed a lot, or another folder was
//   scanned), it keeps only the ones used, so the table does not grow for ever.
//
// Thread: judge() may be called from many threads at once; construction and save() from one.
#pragma once

#include "platform/similarity/CopySearch.h"
#include "platform/similarity/SimilarPairs.h"

#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class FingerprintStore;

namespace DuplicateScan {

// Raise when the judgement of a pair changes for the same prints (thresholds aside).
inline constexpr std::uint64_t kJudgementVersion = 1;

std::uint64_t printDigest(QByteArrayView storedBytes);

class PairVerdicts {
public:
    // Reads what `store` holds; digests: one per item of the scan (0: not kept).
    PairVerdicts(FingerprintStore& store, std::vector<std::uint64_t> digests, const similarity::LevelThresholds& thresholds);

    // The verdict on items i and j found at these starts: the kept one, else judge()'s.
    bool judge(std::uint32_t i, std::uint32_t j, std::span<const similarity::CopyStart> startsIJ,
               std::span<const similarity::CopyStart> startsJI, const std::function<bool()>& judge);

    void save();

    std::size_t reused() const { return m_reused; }
    std::size_t judged() const { return m_fresh.size(); }

private:
    FingerprintStore& m_store;
    std::vector<std::uint64_t> m_digests;
    std::uint64_t m_rules = 0;
    std::unordered_map<std::uint64_t, bool> m_known;
    std::mutex m_mutex;
    std::vector<std::pair<std::uint64_t, bool>> m_fresh;
    std::vector<std::uint64_t> m_used;
    std::size_t m_reused = 0;
};

} // namespace DuplicateScan
