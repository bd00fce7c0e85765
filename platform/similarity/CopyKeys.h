// CopyKeys: what finds the candidates for copies that are not the whole picture as it was — a
// copy turned by 90°, 180° or 270° or mirrored, a crop of it, a slightly straightened one — and
// the placement of one picture in another that such a copy implies.
//
// - turned[t]: the DCT hash of the picture under the t-th of the eight turns and mirrors
//   (t & 4: rows and columns swapped; then t & 1: mirrored left–right, t & 2: upside down);
//   turned[0] is the fingerprint's own hash. A copy turned by 90° has, as its own hash, one of
//   these.
// - windows[k]: the DCT hash of the part kCopyWindows[k] of the picture (crops keeping 86 % of
//   each side at 16 places and 78 % at 25, bands keeping 84 % or 72 % of one side at three
//   places each, the middle 90 % turned by ±2.5°). A crop of the picture has, as its own hash,
//   a hash near one of these.
// - aspect: width / height of the content the fingerprint was taken from.
//
// Computed from the fingerprint's reduced images (about 0.1 ms), kept beside it in the index.
// Thread: any; pure.
#pragma once

#include "platform/similarity/ImageFingerprint.h"

#include <array>
#include <cstdint>

namespace similarity {

inline constexpr int kTurns = 8;
inline constexpr int kCopyWindowCount = 55;

// Where picture b lies in picture a: the centre of b's frame (fractions of a's width and height),
// b's width and height (fractions of a's), and b's turn in a (radians, counter-clockwise in
// pixels). {0.5, 0.5, 1, 1, 0} is the whole of a.
struct Placement {
    float cx = 0.5f, cy = 0.5f, width = 1, height = 1, angle = 0;
};

extern const std::array<Placement, kCopyWindowCount> kCopyWindows;

// The point (u, v) of b (fractions of b's sides) in a's fractions; aspectA = a's width / height.
inline void placePoint(const Placement& p, float cosine, float sine, float aspectA, float u, float v, float& x, float& y)
{
    const float px = (u - 0.5f) * p.width * aspectA, py = (v - 0.5f) * p.height;
    x = p.cx + (px * cosine - py * sine) / aspectA;
    y = p.cy + (px * sine + py * cosine);
}

struct CopyKeys {
    float aspect = 1;
    std::array<std::uint64_t, kTurns> turned{};
    std::array<std::uint64_t, kCopyWindowCount> windows{};
    friend bool operator==(const CopyKeys&, const CopyKeys&) = default;
};

CopyKeys copyKeysOf(const ImageFingerprint& print, float aspect);

// The fingerprint of the picture under turn t (grids moved, hash recomputed).
ImageFingerprint turnedPrint(const ImageFingerprint& print, int turn);
// The same without the hash (dctHash and flat stay the unturned picture's): the grids alone, as
// the placement search reads them.
ImageFingerprint turnedGrids(const ImageFingerprint& print, int turn);
inline float turnedAspect(float aspect, int turn) { return (turn & 4) ? 1 / aspect : aspect; }

} // namespace similarity
