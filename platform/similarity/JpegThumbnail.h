// JpegThumbnail: decodes JPEG bytes straight to a small RGB image, letting libjpeg-turbo scale
// in the DCT domain (1/8 … 1/1) so that a large photo costs little time and memory.
//
// Contract
// - Thread: any; every call uses its own decoder handle.
// - Ownership: the bytes are only read during the call; the result owns its pixels.
// - Never throws on bad data: damaged, truncated or absurd input gives std::nullopt and a reason.
//   A stream that ends early but still yields pixels (libjpeg warning) counts as decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace similarity {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width × height × 3, rows top to bottom
};

// The smallest DCT scaling whose result is at least `minSide` pixels on both sides (or the
// full size when the image is smaller than that). Images whose scaled size would exceed
// kMaxDecodedPixels are refused.
std::optional<RgbImage> decodeJpegThumbnail(std::span<const std::uint8_t> jpeg, int minSide,
                                            std::string* whyNot = nullptr);

inline constexpr long long kMaxDecodedPixels = 16LL * 1024 * 1024;

} // namespace similarity
