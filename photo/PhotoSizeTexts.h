// The byte-size texts of the photo compression screens. Pure functions; any thread.
#pragma once

#include <QSizeF>
#include <QString>
#include <QtGlobal>

// A byte count in whole decimal units, integer division truncating toward zero: below 999000
// bytes the thousands followed by " kb", from 999000 on the millions followed by " mb"
// (so 999000..999999 read "0 mb"). Used by the compression screen's grid.
QString wholeSizeText(qint64 bytes);

// A byte count with two decimals, computed in 32-bit floating point: below 999000 bytes
// bytes / 1000 as "%0.2f kb", from 999000 on bytes / 1000000 as "%0.2f mb". Used by the
// compressed photos preview.
QString fractionalSizeText(qint64 bytes);

// An image size as "<width> X <height>", each side cut to its integer part: 4032 X 3024.
QString sizeText(QSizeF size);
