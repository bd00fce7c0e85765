// GridThumbnail: fills a picker cell's picture without holding up the main thread.
//
// showGridThumbnail(cell, asset, side) shows the placeholder image at once and asks the library,
// asynchronously, for the item's picture fitted inside a square of gridThumbnailPixels(side)
// pixels (CommonUtils::assetImage's mode): 300 x 300 on a normal screen, more on a high-density
// one so the picture stays sharp. The picture is decoded on the library's threads and handed to the main queue,
// where it replaces the placeholder only if the cell still shows that request: a cell reused for
// another item before the picture came never shows the wrong one, and the request of the item it
// showed before is cancelled so fast scrolling does not queue work for items long gone. An item
// that gives no picture keeps the placeholder.
//
// Main thread only; the cell is held weakly (QPointer).
#pragma once

#include "library/CollectionViewCell.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UIGridSizing.h"

// The side in pixels of the picture asked for a cell `pointSide` points wide on a screen of
// `devicePixelRatio`: the cell's side in device pixels, rounded up to a multiple of 100 (few
// sizes, so the thumbnail cache serves them), at least 300.
int gridThumbnailPixels(double pointSide, double devicePixelRatio);
// The same for the application's screen (its device pixel ratio).
int gridThumbnailPixels(double pointSide);

// `pointSide`: the cell's side in points; by default the widest a grid item grows.
void showGridThumbnail(CollectionViewCell* cell, const PHAssetPtr& asset, double pointSide = UIGridSizing::kMaxItemSide);
