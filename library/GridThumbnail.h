// GridThumbnail: fills a picker cell's picture without holding up the main thread.
//
// showGridThumbnail(cell, asset) shows the placeholder image at once and asks the library,
// asynchronously, for the item's picture fitted inside 300 x 300 pixels (CommonUtils::assetImage's
// size and mode). The picture is decoded on the library's threads and handed to the main queue,
// where it replaces the placeholder only if the cell still shows that request: a cell reused for
// another item before the picture came never shows the wrong one, and the request of the item it
// showed before is cancelled so fast scrolling does not queue work for items long gone. An item
// that gives no picture keeps the placeholder.
//
// Main thread only; the cell is held weakly (QPointer).
#pragma once

#include "library/CollectionViewCell.h"
#include "platform/photos/PHAsset.h"

void showGridThumbnail(CollectionViewCell* cell, const PHAssetPtr& asset);
