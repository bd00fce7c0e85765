/*
 * Paints one black fill and accepts the pointer events it handles, which stops Qt from passing
 * them to the parent.
 */
#include "OverlayView.h"

#include "PaintBands.h"

#include <QMouseEvent>
#include <QPainter>

OverlayView::OverlayView(double dim, QWidget* parent)
    : UIView(parent)
    , m_dim(dim)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground, dim < 1.0);
    setProperty("tessScreenRoot", true);
}

void OverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // int() truncates: a dim of 0.4 gives alpha 102, 1.0 gives 255.
    fillInBands(painter, rect(), QColor(0, 0, 0, int(255 * m_dim)));
}

void OverlayView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void OverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void OverlayView::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
