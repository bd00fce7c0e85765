// PickerGrid: what the three picker screens share — the grid geometry, the newest-first fetch,
// the library message, and loading a chosen photo at full size.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"

#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>

class QLabel;
class UICollectionView;

namespace PickerGrid {

// The side of a grid item: (W − 48) / 3 points, W the width of the grid's frame now (three
// items a row; the layout's insets and spacing share the other 48 points); a wider grid takes
// more columns, each sharing 16 points, to keep items at most 180 points (UIGridSizing).
// Main thread.
QSizeF itemSize(const UICollectionView* grid);

// Every item of the library of `mediaType`, newest first by creation date. Any thread; empty
// until the user has granted access.
PHFetchResult<PHAsset> fetchNewestFirst(PHAssetMediaType mediaType);

// Shows `lblMsg` when the library gave no items, hides it otherwise, and reloads the grid.
// Main thread; either may be null.
void showFetchResult(QLabel* lblMsg, UICollectionView* grid, std::size_t count);

// The asset's full-size picture (PHImageManagerMaximumSize, aspect fit), asked synchronously:
// the calling thread waits. Null when the library cannot deliver it; `error` then gets the
// reason. Any thread (the pickers call it from a background queue).
UIImagePtr loadFullSizeImage(const PHAssetPtr& asset, QString* error);

// A duration in seconds as whole seconds, the fraction dropped (0 for what is not a finite
// number or lies beyond the 64-bit range). Any thread.
std::int64_t wholeSeconds(double seconds);

// What the user is told when `count` (> 0) chosen photos could not be loaded:
// "1 photo could not be loaded", "3 photos could not be loaded".
QString unloadedPhotosText(std::size_t count);

// The asset's file name for console lines ("IMG_0042.JPG"), or its identifier.
QString describeAsset(const PHAssetPtr& asset);

} // namespace PickerGrid
