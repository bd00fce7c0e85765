// CopyMatch: the judgement on a candidate copy that may be a part of the other picture, turned
// or mirrored (CopyKeys.h finds the candidates).
//
// b is placed in a (Placement, b's height following from its width and the two aspects, up to
// ±4 %): starting from the candidate's placement, the centre, size, turn (±6°) and stretch are
// refined one at a time while the alignment cost drops (capped standardised differences, a
// charge for every cell outside a, as in PairComparison) — in coarse steps on 16 × 16 means of
// the luminance, then in fine ones on the 32 × 32 luminance. A pose still far off after the
// coarse steps (a high cost, or b's frame well outside a) is judged where it is. Then:
// - inside: b's frame must lie inside a's (each corner within kFrameSlack of a's frame). A crop
//   lies inside its original; two views of one scene from places a little apart (a stereo pair,
//   consecutive frames of a pan) each show what the other does not, and are not copies.
// - changedShare: as in PairComparison, over b's 64 × 64 cells at their places in a.
// - chromaDistance and brightness: as in PairComparison; not judged when one picture is grey and
//   the other not, or one has a single tint (sepia) and the other colours, or both a single tint
//   of hues more than 20° apart: then changedShare must stay below kColourlessShareFactor × the
//   level's share instead, since a grey or sepia conversion weighs the colours otherwise than this
//   luminance does. Colour variants of one picture (hues turned) keep their colours and are
//   judged as usual. Two pictures of one hue each, alike, may differ by a chroma gain down to
//   0.25 (sepia of a photo that is mostly of that hue); a pair where either is grey or of one hue
//   may differ in brightness by 1.5 × the level's B (toning moves the brightness).
// Thread: any; pure.
#pragma once

#include "platform/similarity/CopyKeys.h"
#include "platform/similarity/SimilarPairs.h"

#include <optional>

namespace similarity {

inline constexpr float kFrameSlack = 0.012f;
inline constexpr float kColourlessShareFactor = 2.5f;

struct CopyComparison {
    Placement placement;
    bool inside = false;
    bool colourless = false;   // one grey or sepia, the other not: colour not judged
    bool toned = false;        // either grey or of one hue
    float cost = 1e9f;
    PairComparison values;
};

CopyComparison compareCopy(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB,
                           const Placement& start);

// The alignment cost of b at `start` in a before any refinement (0 = the same pattern; an
// unrelated pair ≈ 0.6–0.7; 1e9 when b lies mostly outside a): what orders the starts to try.
float startCost(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB, const Placement& start);

bool confirmsCopy(const LevelThresholds& thresholds, const CopyComparison& comparison);

// confirmsCopy(thresholds, compareCopy(…)), the same verdict at less cost: it stops at the first
// value that rules the copy out. knownStartCost: startCost of the same start, if already known.
bool judgedCopy(const LevelThresholds& thresholds, const ImageFingerprint& a, float aspectA, const ImageFingerprint& b,
                float aspectB, const Placement& start, std::optional<float> knownStartCost = std::nullopt);

} // namespace similarity
