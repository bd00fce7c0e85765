// ImageFingerprint: the perceptual description of one image that the similarity facility
// compares.
//
// - dctHash: 64 bits, a DCT hash. The image is reduced to 32 × 32 luminance (area average),
//   transformed with a 2-D DCT-II, and the 64 lowest-frequency AC coefficients (ordered by
//   u + v, then u) are compared with their median: bit = coefficient > median. Robust to
//   resizing, recompression, brightness and contrast; compared by Hamming distance. It finds
//   the candidate pairs.
// - luma (32 × 32), detail (64 × 64 luminance) and cb, cr (16 × 16): the reduced image itself,
//   kept to confirm a candidate pair independently of the hash's bit decisions (see
//   PairComparison.h). About 5.6 KB per image.
//
// The JPEG is decoded at the smallest DCT scaling that still gives 64 pixels on each side.
// Thread: any; pure functions.
#pragma once

#include "platform/similarity/JpegThumbnail.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace similarity {

inline constexpr int kLumaSide = 32;
inline constexpr int kChromaSide = 16;
inline constexpr int kDetailSide = 64;

struct ImageFingerprint {
    std::uint64_t dctHash = 0;
    bool flat = false;     // no luminance structure at all (a solid or nearly solid image)
    float meanLuma = 0;    // 0–255
    // Grids of area averages, rows top to bottom.
    std::array<std::uint8_t, kLumaSide * kLumaSide> luma{};
    std::array<std::uint8_t, kDetailSide * kDetailSide> detail{};
    std::array<std::uint8_t, kChromaSide * kChromaSide> cb{}, cr{}; // 128 = neutral
    friend bool operator==(const ImageFingerprint&, const ImageFingerprint&) = default;
};

ImageFingerprint fingerprintImage(const RgbImage& image);

// Decodes (small) and fingerprints; std::nullopt with a reason when the data cannot be decoded.
std::optional<ImageFingerprint> fingerprintJpeg(std::span<const std::uint8_t> jpeg, std::string* whyNot = nullptr);

// The DCT hash (as dctHash above) of a 32 × 32 luminance image, rows top to bottom; `flat` tells
// whether it had no structure (the hash is then 0).
std::uint64_t dctHashOf(std::span<const float, kLumaSide * kLumaSide> luma, bool* flat = nullptr);

inline int hammingDistance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

} // namespace similarity
