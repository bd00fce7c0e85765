// DuplicateFinder: the plain rules the two duplicate finders share — grid geometry, the grid's
// order from the scan's pairs, the asset-library URL texts of a deletion and the cell's texts. No
// widgets; any thread unless said otherwise.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/photos/PHAsset.h"
#include "platform/similarity/HashPairSearch.h"

#include <QColor>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace DuplicateFinder {

// The side of a grid item: (C − 36) × 0.5 points, C the width of the grid's frame (two items a
// row; the layout's insets and spacing share the other 36 points); a wider grid takes more
// columns, each sharing 18 points, to keep items at most 180 points (UIGridSizing). Never negative.
QSizeF itemSize(double gridWidth);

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

// The positions named by the scan's pairs: for each pair in order its first, then its second
// position; repeats removed, keeping the first mention (no sorting). Pairs (0, 1), (0, 2),
// (1, 2), (5, 3) give 0, 1, 2, 5, 3. With `groupOf` (each position's group, as the scan gives
// it), the members of one group stay together: groups in the order of their first mention,
// each group's members in the order of theirs ((0, 3), (1, 2), (3, 7) in groups {0, 3, 7} and
// {1, 2} give 0, 3, 7, 1, 2).
std::vector<int> positionsOfPairs(const std::vector<similarity::IndexPair>& pairs, const std::vector<int>& groupOf = {});

// Where a clip sits in its source, under the clip's cell: "0:37–1:02 of VID_0042.MP4" (minutes
// and seconds, hours when the source is that long; the start rounded down, the end to the
// nearest second).
QString placeText(double start, double end, const QString& sourceName);

// The cell's size line: "4032 × 3024 · 2.1 MB" (pixel size, then the file size in B, KB, MB or
// GB of 1000, one decimal from MB up); the pixel part is left out when unknown.
QString sizeText(std::int64_t width, std::int64_t height, std::int64_t fileSize);

// The badge colour of group `group` (0, 1, …): neighbouring groups get clearly different colours.
QColor groupColour(int group);
// The badge's number colour: white or black, whichever stands out more from groupColour(group)
// (one of the two always reaches 4.5:1).
QColor groupTextColour(int group);
// The WCAG contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

} // namespace DuplicateFinder
