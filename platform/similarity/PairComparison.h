// PairComparison: the second, independent judgement on a candidate pair.
//
// The two reduced images of the fingerprints (32 × 32 luminance, 16 × 16 chroma) are aligned
// first, so that a copy cropped by a few percent on any side lines up with its original again:
// for each axis, every mapping of one image's frame into the other's whose edges move by up to
// 5/64 of the side (≈ 8 %) is tried on the images' row and column profiles; the best two per
// axis and the unmoved frame are then tried on the whole luminance image. With the best
// alignment (least luminance residual):
//
// - changedShare: the share of luminance cells that differ by more than kChangedCell after both
//   images are standardised (zero mean, unit deviation: brightness and contrast drop out), and
//   by more than kChangedLevels grey levels. A
//   copy with a small caption changes a few percent of the cells; another photo of the same kind
//   of scene, whose things sit elsewhere, changes far more.
// - lumaResidual: the root-mean-square of those standardised differences (0 = same, ≈ 1.4 =
//   unrelated).
// - chromaDistance: the mean absolute difference of the chroma cells (Cb and Cr, 0–255 units)
//   after the best common gain in 0.8–1.25 (a brightened copy's colours grow with its
//   brightness). Two photos that share their layout but not their colours differ here.
// - brightnessDifference: the difference of the mean luminance, 0–255.
//
// The result does not depend on the order of the two fingerprints (they are put in a fixed
// order first). Thread: any; pure.
#pragma once

#include "platform/similarity/ImageFingerprint.h"

namespace similarity {

inline constexpr float kChangedCell = 0.75f;  // standard deviations
inline constexpr float kChangedLevels = 12.f; // grey levels (0–255)

struct PairComparison {
    float changedShare = 1;
    float lumaResidual = 2;
    float chromaDistance = 255;
    float brightnessDifference = 255;
};

PairComparison compareFingerprints(const ImageFingerprint& a, const ImageFingerprint& b);

} // namespace similarity
