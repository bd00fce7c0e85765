// Square grid items that fill any window width: the phone's number of columns on a phone-sized
// grid and more as the grid widens, so that an item stays between about 110 and 180 points.
// Main thread or any (pure arithmetic).
#pragma once

#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace UIGridSizing {

// The widest an item grows before the grid takes another column.
constexpr double kMaxItemSide = 180.0;

// The number of columns for a grid `width` points wide: `phoneColumns` at least, else as many
// as keep items at most kMaxItemSide wide. `gutter` is each column's share of the insets and
// gaps (the phone layouts share 48 points among 3 columns: 16; 36 among 2: 18).
inline int columns(double width, int phoneColumns, double gutter)
{
    if (!(width > 0))
        return phoneColumns;
    return std::max(phoneColumns, int(std::ceil(width / (kMaxItemSide + gutter))));
}

// The side of an item: width / columns − gutter, never negative. At the phone's widths this
// is the phone's (width − columns × gutter) / columns.
inline QSizeF squareItem(double width, int phoneColumns, double gutter)
{
    const int n = columns(width, phoneColumns, gutter);
    const double side = std::max(0.0, (width - n * gutter) / n);
    return QSizeF(side, side);
}

} // namespace UIGridSizing
