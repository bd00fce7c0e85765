// CopyMatch: the judgement on a candidate copy that may be a part of the other picture, turned
// or mirrored (CopyKeys.h finds the candidates).
//
// b is placed in a (Placement, b's height following from its width and the two aspects, up to
// ±4 %): starting from the candidate's placement, the centre, size, turn (±6°) and stretch are
// refined one at a time while the alignment cost on the 32 × 32 luminance drops (capped
// standardised differences, a charge for every cell outside a, as in PairComparison). Then:
// - inside: b's frame must lie inside a's (each corner within kFrameSlack of a's frame). A crop
//   lies inside its original; two views of one scene from places a little apart (a stereo pair,
//   consecutive frames of a pan) each show what the other does not, and are not copies.
// - changedShare: as in PairComparison, over b's 64 × 64 cells at their places in a.
// - chromaDistance: as in PairComparison; not judged when either picture has no colour of its
//   own (grey, or one tint throughout such as sepia): then changedShare must stay below
//   kColourlessShareFactor × the level's share instead, since a grey conversion weighs the
//   colours otherwise than this luminance does.
// Thread: any; pure.
#pragma once

#include "platform/similarity/CopyKeys.h"
#include "platform/similarity/SimilarPairs.h"

namespace similarity {

inline constexpr float kFrameSlack = 0.012f;
inline constexpr float kColourlessShareFactor = 2.5f;

struct CopyComparison {
    Placement placement;
    bool inside = false;
    bool colourless = false;   // either picture without colour of its own
    float cost = 1e9f;
    PairComparison values;
};

CopyComparison compareCopy(const ImageFingerprint& a, float aspectA, const ImageFingerprint& b, float aspectB,
                           const Placement& start);

bool confirmsCopy(const LevelThresholds& thresholds, const CopyComparison& comparison);

// Without colour of its own: both chroma grids almost constant.
bool isColourless(const ImageFingerprint& print);

} // namespace similarity
