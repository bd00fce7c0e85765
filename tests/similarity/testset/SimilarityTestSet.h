// A labeled set of generated photos for measuring the similarity facility, shared by the tests
// and the benchmark.
//
// Families: each family is one drawn base photo (gradient or textured background, shapes, text
// of several colours, grain) with its near-duplicate copies: resized to 50 %, recompressed at
// JPEG quality 0.1 and 0.3, cropped by 3–5 %, brightened by 10 %, exported to PNG and back to
// JPEG, and with a small caption drawn in a corner. Any two images of one family are a true pair.
//
// Distractors: the bases come in groups of five that look related without being copies: a
// second base with the same palette and background colours but other content, one with the same
// layout (background, shape geometry, text placement) but the palette's colours reassigned and
// other words, one with the same layout in a different palette, and one of the same scene with
// its shapes moved, resized or replaced and other words (same backdrop and colours).
//
// Each image is available in two encodings: the library file (the variant as a JPEG file would
// hold it) and the scan form the duplicate finder hands the facility (the image scaled so its
// shorter side is 180 px, JPEG quality 0.1).
//
// Needs a QGuiApplication (text is drawn with QPainter). Deterministic for a given seed.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

enum class Variant { Original, Half, Quality10, Quality30, Crop, Brighter, PngRoundTrip, Caption };
inline constexpr int kVariantCount = 8;
const char* variantName(Variant variant);

enum class Encoding { LibraryFile, ScanThumbnail };

struct LabeledImage {
    std::string name;   // e.g. "f07_crop" (file-name safe)
    int family = 0;     // images of one family are copies of each other
    int group = 0;      // families of one group are look-alike distractors of each other
    Variant variant = Variant::Original;
    std::vector<std::uint8_t> libraryJpeg;
    std::vector<std::uint8_t> scanJpeg;

    const std::vector<std::uint8_t>& bytes(Encoding encoding) const
    {
        return encoding == Encoding::LibraryFile ? libraryJpeg : scanJpeg;
    }
};

struct TestSet {
    std::vector<LabeledImage> images;
    int families = 0;
};

// groups × 5 families × 8 images.
TestSet makeTestSet(int groups = 8, std::uint32_t seed = 4);

struct PairScore {
    std::size_t truePairs = 0;     // pairs of the same family in the set
    std::size_t reportedPairs = 0; // distinct pairs reported
    std::size_t correctPairs = 0;  // reported pairs that are true pairs
    double precision() const { return reportedPairs ? double(correctPairs) / reportedPairs : 1.0; }
    double recall() const { return truePairs ? double(correctPairs) / truePairs : 1.0; }
};

// Scores pairs of positions into set.images (order inside a pair and repeats do not matter).
PairScore scorePairs(const TestSet& set, const std::vector<std::pair<std::size_t, std::size_t>>& pairs);

// One drawn photo (random backdrop, shapes, words, grain) for a seed.
QImage randomScene(std::uint32_t seed);

// JPEG quality on 0.0–1.0 → bytes (libjpeg quality round(q × 100), 4:2:0, or one grey channel).
std::vector<std::uint8_t> encodeJpeg(const QImage& image, double quality, bool grey = false);

} // namespace simtest
