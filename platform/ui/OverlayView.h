// OverlayView: the root view of an in-window modal (alert, share sheet, settings page). It
// covers the whole window, dims what is beneath by `dim` (0 = not at all), and takes every
// touch, so nothing under it can be tapped. Main thread only.
#pragma once

#include "UIView.h"

class OverlayView : public UIView {
    Q_OBJECT
public:
    explicit OverlayView(double dim, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double m_dim;
};
