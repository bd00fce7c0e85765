/*
 * Remembers verdicts on pairs of prints under a 64-bit hash of what they depend on. The
 * constructor loads the stored verdicts, judge() answers from them or runs the caller's judgement,
 * and save() writes the outcome back. The loaded map is not modified afterwards, so threads search
 * it without the lock; the mutex guards only the lists and the counter that judge() adds to. Call
 * save() once all judge() calls have returned, as it reads those lists unlocked.
 */
#include "PairVerdicts.h"

#include "platform/foundation/Console.h"
#include "platform/photos/FingerprintStore.h"

#include <xxhash.h>

#include <array>

namespace DuplicateScan {

namespace {

// More stored verdicts than this many times the used ones (and some): only the used are kept.
constexpr std::size_t kStaleFactor = 3;
constexpr std::size_t kStaleSlack = 10000;

// The leading count keeps two consecutive lists apart: one start then none differs from none then
// one. Turn 1 with window 5 packs to 0x100000005.
void appendStarts(std::vector<std::uint64_t>& words, std::span<const similarity::CopyStart> starts)
{
    words.push_back(starts.size());
    for (const similarity::CopyStart& start : starts)
        words.push_back(std::uint64_t(std::uint32_t(start.turn)) << 32 | std::uint32_t(start.window));
}

} // namespace

std::uint64_t printDigest(QByteArrayView storedBytes)
{
    const std::uint64_t digest = XXH3_64bits(storedBytes.data(), std::size_t(storedBytes.size()));
    // 0 is reserved for "no digest", so a real hash of 0 is moved to 1.
    return digest == 0 ? 1 : digest;
}

PairVerdicts::PairVerdicts(FingerprintStore& store, std::vector<std::uint64_t> digests, const similarity::LevelThresholds& thresholds)
    : m_store(store)
    , m_digests(std::move(digests))
    , m_known(store.storedVerdicts())
{
    const std::array<float, 4> rules {float(thresholds.maxHashDistance), thresholds.maxChangedShare, thresholds.maxChromaDistance,
                                      thresholds.maxBrightnessDifference};
    m_rules = XXH3_64bits_withSeed(rules.data(), sizeof rules, kJudgementVersion);
}

bool PairVerdicts::judge(std::uint32_t i, std::uint32_t j, std::span<const similarity::CopyStart> startsIJ,
                         std::span<const similarity::CopyStart> startsJI, const std::function<bool()>& judge)
{
    std::uint64_t di = i < m_digests.size() ? m_digests[i] : 0, dj = j < m_digests.size() ? m_digests[j] : 0;
    if (di == 0 || dj == 0)
        return judge();
    // One order whatever the items' order in this scan.
    if (di > dj) {
        std::swap(di, dj);
        // The starts must change places together with the digests, or each list would describe the
        // wrong direction.
        std::swap(startsIJ, startsJI);
    }
    std::vector<std::uint64_t> words {di, dj, m_rules};
    words.reserve(5 + startsIJ.size() + startsJI.size());
    appendStarts(words, startsIJ);
    appendStarts(words, startsJI);
    const std::uint64_t key = XXH3_64bits(words.data(), words.size() * sizeof(std::uint64_t));

    if (const auto known = m_known.find(key); known != m_known.end()) {
        std::lock_guard lock(m_mutex);
        m_used.push_back(key);
        ++m_reused;
        return known->second;
    }
    // Runs outside the lock so that slow judgements can proceed in parallel.
    const bool same = judge();
    std::lock_guard lock(m_mutex);
    m_fresh.emplace_back(key, same);
    return same;
}

void PairVerdicts::save()
{
    const std::size_t needed = m_used.size() + m_fresh.size();
    // With 1000 verdicts needed, the store is rewritten once more than 13000 were loaded;
    // otherwise only new ones are added.
    if (m_known.size() > kStaleFactor * needed + kStaleSlack) {
        std::vector<std::pair<std::uint64_t, bool>> kept = m_fresh;
        kept.reserve(needed);
        for (std::uint64_t key : m_used)
            kept.emplace_back(key, m_known.at(key));
        m_store.storeVerdicts(kept, true);
        Console::log(QStringLiteral("Duplicate scan: %1 pair verdicts kept, %2 no longer needed dropped")
                         .arg(kept.size())
                         .arg(m_known.size() - m_used.size()));
    } else if (!m_fresh.empty()) {
        m_store.storeVerdicts(m_fresh);
    }
}

} // namespace DuplicateScan
