// The widget that draws the progress overlay (private to platform/hud).
#pragma once

#include "ProgressHUD.h"

#include <QBasicTimer>
#include <QWidget>

class ProgressHUDView : public QWidget {
    Q_OBJECT
public:
    explicit ProgressHUDView(QWidget* parent = nullptr);
    void display(ProgressHUD::Kind kind, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect panelRect() const;
    void drawMark(QPainter& painter, const QRect& box) const;

    ProgressHUD::Kind m_kind = ProgressHUD::Kind::Spinner;
    QString m_text;
    QBasicTimer m_spin;
    int m_angle = 0;
};
