// ImageSimilarity: the image-similarity facility. Given a hashing-quality level and a list of
// (identifier, JPEG bytes) items, it returns the pairs of identifiers whose images it judges
// similar at that level.
//
// How it judges
//   Every image is decoded small (libjpeg-turbo DCT scaling) and reduced to a fingerprint: a
//   64-bit DCT hash of its 32 × 32 luminance, plus the reduced image itself (32 × 32 and 64 × 64
//   luminance, 16 × 16 chroma). Candidate pairs are the pairs whose hashes differ in at most H
//   bits, found with a multi-index hash search (not by comparing all pairs). Each candidate is
//   then confirmed independently of the hash: the two reduced images are aligned (each frame
//   edge may move by up to about 8 %, which undoes a small crop), and the pair is kept only if
//     - at most C of the 64 × 64 luminance cells changed (brightness and contrast matched; a
//       cell counts when it differs by more than 0.75 deviations and 12 grey levels),
//     - the colours agree: mean chroma difference at most K (0–255 units, after a common gain
//       of 0.8–1.25),
//     - the mean brightness differs by at most B grey levels (0–255).
//   Hash distances are always even (every hash has 32 bits set), so H = 14 and H = 15 act alike.
//
// Levels (the duplicate finders pass High, value 2)
//   | level     | H  | C     | K  | B  | pairs                                                   |
//   |-----------|----|-------|----|----|---------------------------------------------------------|
//   | 0 Low     | 18 | 12 %  | 16 | 64 | look-alikes: also other shots of one scene (things      |
//   |           |    |       |    |    | moved, other words on a sign) and more heavily edited   |
//   |           |    |       |    |    | copies                                                  |
//   | 1 Medium  | 16 | 5.5 % | 12 | 48 | duplicates with somewhat larger edits than High allows; |
//   |           |    |       |    |    | now and then another shot of the same scene             |
//   | 2 High    | 14 | 4.5 % | 10 | 40 | duplicates: resized, recompressed (even at JPEG 0.1),   |
//   |           |    |       |    |    | cropped by a few percent, brightened by about 10–15 %,  |
//   |           |    |       |    |    | converted from another format, a small caption added;   |
//   |           |    |       |    |    | not photos that merely share colours or layout          |
//   | 3 Highest |  8 | 2 %   |  6 | 16 | the same picture resized or re-encoded, without edits   |
//   A value outside 0–3 is treated as the nearest level.
//
// Contract
// - similarImages is synchronous: it returns when every comparison is done. Decoding, hashing,
//   the pair search and the confirmations use every core while the caller waits; call it from
//   any thread. Calls are independent (no state is kept between them), so concurrent calls are
//   safe. Cost, in processor time: about 0.2 ms per 180-pixel thumbnail, 0.5 ms per larger
//   photo, 0.2 ms per candidate pair; memory about 6 KB per image during the call.
// - Ownership: the items' bytes are only read during the call; the caller keeps them alive
//   until it returns. The result owns its strings, which are copies of identifiers passed in.
// - Result: one pair per two items judged similar. The first identifier of a pair belongs to
//   the item that comes earlier in the input. Pairs are ordered by the input position of their
//   first item, then of their second: for items 0, 1, 2 all alike the result is (0, 1), (0, 2),
//   (1, 2). Identifiers are not interpreted; two items with equal identifiers are still two
//   items, but a pair whose two identifiers are equal is not reported.
// - Images are compared as their pixels are stored: EXIF orientation is not applied, so a copy
//   turned by 90° is another picture. CMYK JPEGs are not decoded (the duplicate finders hand in
//   their own RGB encodings).
// - Empty input or a single item gives an empty result. Items whose bytes cannot be decoded
//   (not JPEG, damaged, empty, absurdly large) take no part; one console line per call says how
//   many were skipped and why the first one was. Nothing here throws on bad data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum class ImageHashingQuality : int { Low = 0, Medium = 1, High = 2, Highest = 3 };

// From a QByteArray: {id, {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
// static_cast<std::size_t>(bytes.size())}}.
struct ImageSimilarityItem {
    std::string identifier;
    std::span<const std::uint8_t> jpegData; // not owned; valid for the duration of the call
};

using ImageSimilarityPair = std::pair<std::string, std::string>;

class ImageSimilarity {
public:
    // The one shared instance the application uses.
    static const ImageSimilarity& sharedInstance();

    std::vector<ImageSimilarityPair> similarImages(ImageHashingQuality quality,
                                                   std::span<const ImageSimilarityItem> items) const;
};
