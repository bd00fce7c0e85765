// Small images for the facility's tests: drawn scenes as JPEG or PNG bytes, plain colours, and
// JPEG bytes whose header claims other dimensions. Needs a QGuiApplication.
#pragma once

#include "tests/similarity/testset/SimilarityTestSet.h"

#include <QColor>

#include <cstdint>
#include <vector>

namespace simtest {

// The scene of `seed` (see randomScene), scaled by `scale`, as JPEG at `quality` (0.0–1.0).
std::vector<std::uint8_t> sceneJpeg(std::uint32_t seed, double scale = 1.0, double quality = 0.92);
std::vector<std::uint8_t> scenePng(std::uint32_t seed);
std::vector<std::uint8_t> solidJpeg(const QColor& colour, int width, int height);
// The same JPEG stream with the frame header's width and height replaced.
std::vector<std::uint8_t> withDimensions(std::vector<std::uint8_t> jpeg, int width, int height);

} // namespace simtest
