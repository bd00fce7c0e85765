// fillInBands: painter.fillRect(area, color), done in horizontal bands a few dozen device pixels
// high.
//
// Qt's raster engine splits a translucent fill of more than about a hundred rows across Qt's
// global thread pool, and the painting thread waits for the pool; on a busy machine those
// threads start late and the main thread stalls with them. A band this low is filled on the
// calling thread, for the same total work. The result is the same as one fillRect.
//
// Thread: the painter's.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color);
