// PairComparison: the second, independent judgement on a candidate pair.
//
// The two reduced images of the fingerprints are aligned first, so that a copy cropped by a few
// percent on any side lines up with its original again. Along each axis every placement of one
// frame in the other whose edges move by up to 5/64 of the side (≈ 8 %) is tried on the row and
// column profiles; the unmoved frame and the best two per axis are then tried on the whole
// 32 × 32 luminance image, and the best is refined by half and quarter steps. An alignment is
// judged by capped differences plus a charge for every cell it leaves outside, so that neither a
// caption nor cropping one away decides it. With that alignment:
//
// - changedShare: the share of the 64 × 64 luminance cells that changed: after brightness and
//   contrast are matched (on the unchanged cells), a cell differs by more than kChangedCell
//   deviations and by more than kChangedLevels grey levels. A copy with a small caption changes
//   a few percent of the cells; another photo of the same scene, whose things sit elsewhere or
//   whose words differ, changes more.
// - lumaResidual: the root-mean-square of the standardised differences of those cells (0 = same,
//   ≈ 1.4 = unrelated); for diagnostics.
// - chromaDistance: the mean absolute difference of the 16 × 16 chroma cells (Cb and Cr, 0–255
//   units) after the best common gain in 0.8–1.25 (a brightened copy's colours grow with its
//   brightness). Two photos that share their layout but not their colours differ here.
// - brightnessDifference: the difference of the mean luminance, 0–255.
//
// Images that cannot be aligned (one plain, the other not) get the worst values. The result
// does not depend on the order of the two fingerprints (they are put in a fixed order first).
// Thread: any; pure.
#pragma once

#include "platform/similarity/ImageFingerprint.h"

#include <span>

namespace similarity {

inline constexpr float kChangedCell = 0.75f;  // standard deviations
inline constexpr float kChangedLevels = 12.f; // grey levels (0–255)

struct PairComparison {
    float changedShare = 1;
    float lumaResidual = 2;
    float chromaDistance = 255;
    float brightnessDifference = 255;
};

struct LumaComparison {
    bool valid = false;       // structure against structure (or none against none)
    float changedShare = 1;
    float residual = 2;
};

// The luminance part of the judgement on values already aligned: vb[i] is a cell of b, va[i] the
// value of a where that cell falls. Used for placements other than the edge moves above.
LumaComparison compareSampledLuma(std::span<const float> va, std::span<const float> vb);

PairComparison compareFingerprints(const ImageFingerprint& a, const ImageFingerprint& b);

} // namespace similarity
