// The grid geometry the photo screens share with the pickers: three square items per row, side
// (W - 48) / 3 points for a grid W points wide (the layout's insets and spacing share the 48).
// Main thread only.
#pragma once

#include "platform/ui/UICollectionView.h"

#include <algorithm>

namespace PhotoGrid {

inline QSizeF itemSize(UICollectionView* collectionView)
{
    const double side = std::max(1.0, (collectionView->frame().width() - 48.0) / 3.0);
    return QSizeF(side, side);
}

} // namespace PhotoGrid
