#include "PaintBands.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

void fillInBands(QPainter& painter, const QRectF& area, const QColor& color)
{
    // Qt hands a fill to its pool from about 96 spans (rows) on; a band stays well below.
    constexpr double kBandRows = 64;
    const double ratio = painter.device() ? std::max(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    const double band = std::max(1.0, std::floor(kBandRows / ratio));
    for (double top = area.top(); top < area.bottom(); top += band)
        painter.fillRect(QRectF(area.left(), top, area.width(), std::min(band, area.bottom() - top)), color);
}
