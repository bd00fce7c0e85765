// DuplicateFinder: the plain rules the two duplicate finders share — grid and scan geometry,
// the identifiers handed to the image-similarity facility and back, the asset-library URL texts
// of a deletion, and keeping scanned images small. No widgets; any thread unless said otherwise.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"
#include "platform/similarity/ImageSimilarity.h"

#include <QSizeF>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace DuplicateFinder {

// The side of a grid item: (C − 36) × 0.5 points, C the width of the grid's frame (two items a
// row; the layout's insets and spacing share the other 36 points). Never negative.
QSizeF itemSize(double gridWidth);

// The side of the square a photo is loaded at for the comparison: (W − 30) × 0.5 points, W the
// width of the screen's root view. At least 1.
double scanTargetSide(double viewWidth);

// Which asset-library URL form a deletion uses: every photo as a JPG, every video as a MOV,
// whatever the item's real format.
enum class AssetURLForm { JPG, MOV };

// "assets-library://asset/asset.JPG?id=" + P + "&extJPG" (or the .MOV / &extMOV form), P being
// the first piece of `localIdentifier` split at "/" with empty pieces dropped:
// "ABC/L0/001" and "/ABC/L0" both give id=ABC. Nothing when the identifier has no piece.
std::optional<QString> assetURLText(const QString& localIdentifier, AssetURLForm form);

// The URLs of the assets, in order; an asset whose identifier has no piece, or whose text is not
// a valid URL, is left out.
std::vector<NSURL> assetURLs(const std::vector<PHAssetPtr>& assets, AssetURLForm form);

// The assets of `assets` that the library no longer holds (looked up by their URLs of `form`);
// an asset that cannot be named by a URL counts as still there, and so does every asset while
// the library cannot be read (no access). Reads the library on the calling thread.
std::vector<PHAssetPtr> assetsGoneFromLibrary(const std::vector<PHAssetPtr>& assets, AssetURLForm form);

// The identifier of the image at `position` of the scan: its decimal text ("0", "57").
std::string identifierForPosition(std::size_t position);

// The positions named by the facility's pairs: for each pair in order its first, then its
// second identifier, each read back as a position; repeats removed, keeping the first mention
// (no sorting). A pair with an identifier that is not the decimal text of a position with
// passed[position] set (no sign, no leading zeros, nothing else) is ignored whole. Pairs (0, 1), (0, 2), (1, 2), (5, 3)
// give 0, 1, 2, 5, 3.
std::vector<int> positionsOfPairs(const std::vector<ImageSimilarityPair>& pairs, const std::vector<bool>& passed);

// The JPEG quality (0.0–1.0) of the images handed to the image-similarity facility.
inline constexpr double kComparisonQuality = 0.1;

// A handle to the same picture that stays encoded until its pixels are needed (the library's
// thumbnails come as decoded pixels, about 170 KB each at the scan's size, which for a whole
// library would not fit in memory). JPEG at libjpeg quality 90 with full-resolution chroma, so
// the comparison's own encoding at quality 0.1 sees practically the same pixels. An image that
// is already encoded, or that cannot be encoded, is returned as it is.
UIImagePtr compactImage(const UIImagePtr& image);

// What the scan keeps of a loaded picture: compactImage(image), with its JPEG encoding at
// kComparisonQuality already made (UIImage keeps it), so that encoding every image for the
// comparison on the main thread costs no more than a look-up. Null for null. Meant for the
// library's threads, where it runs in parallel with the other requests.
UIImagePtr scanImage(const UIImagePtr& image);

} // namespace DuplicateFinder
