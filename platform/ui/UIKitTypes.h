// Small value types the UI layer shares: ranges in text, index paths in grids, insets.
// Geometry in the UI layer is Qt's (QPointF, QSizeF, QRectF, in points); the CoreGraphics
// structs of platform/av/CGGeometry.h are for movie geometry.
// Plain values; any thread.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// A range of UTF-16 code units in a text (QString indexes the same units).
struct NSRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};
inline NSRange NSMakeRange(qsizetype location, qsizetype length) { return {location, length}; }

// The position of an item in a grid. Grids here have one section; `item` is the index in it.
struct NSIndexPath {
    int section = 0;
    int item = 0;
    int row() const { return item; }
    static NSIndexPath indexPathForItemInSection(int item, int section) { return {section, item}; }
    friend bool operator==(const NSIndexPath&, const NSIndexPath&) = default;
    friend auto operator<=>(const NSIndexPath&, const NSIndexPath&) = default;
};

// Insets in UIKit order (top, left, bottom, right).
struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};
inline UIEdgeInsets UIEdgeInsetsMake(double top, double left, double bottom, double right)
{
    return {top, left, bottom, right};
}
