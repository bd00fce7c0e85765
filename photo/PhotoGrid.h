// The grid geometry the photo screens share with the pickers: three square items per row, side
// (W - 48) / 3 points for a grid W points wide (the layout's insets and spacing share the 48);
// wider grids take more columns (UIGridSizing). Main thread only.
#pragma once

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIGridSizing.h"

#include <algorithm>

namespace PhotoGrid {

inline QSizeF itemSize(UICollectionView* collectionView)
{
    const QSizeF size = UIGridSizing::squareItem(collectionView->frame().width(), 3, 16.0);
    return size.width() >= 1.0 ? size : QSizeF(1.0, 1.0);
}

} // namespace PhotoGrid
