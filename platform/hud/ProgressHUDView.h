// The widget that draws the progress overlay (private to platform/hud).
//
// A rounded panel in the middle of the window with a mark (spinner, progress ring with the
// percentage, check, "i", cross), the status text and, while the overlay offers it, a Cancel
// button: the one child that takes a touch; every other touch and key press stops at the
// overlay. Main thread only.
#pragma once

#include "ProgressHUD.h"

#include <QBasicTimer>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;

class ProgressHUDView : public QWidget {
    Q_OBJECT
public:
    explicit ProgressHUDView(QWidget* parent = nullptr);
    void display(ProgressHUD::Kind kind, const QString& text);
    // The ring's fraction (0 to 1), or none for a spinner.
    void setProgress(std::optional<double> fraction);
    // Shows or hides the Cancel button; a tap on it calls ProgressHUD::cancel().
    void setCancellable(bool cancellable);

    // The ring's label for a fraction: whole percent, rounded down ("0%" .. "100%").
    static QString percentText(double fraction);
    // The panel (ring, text, Cancel) in the view's coordinates; a progress step repaints only it.
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int markSide() const;
    void drawMark(QPainter& painter, const QRect& box) const;
    void placeCancelButton();
    void updateSpinTimer();

    ProgressHUD::Kind m_kind = ProgressHUD::Kind::Spinner;
    QString m_text;
    QString m_shownText; // m_text with each word too long for a line cut in its middle
    std::optional<double> m_progress;
    QPushButton* m_cancel = nullptr; // child, owned by Qt
    QBasicTimer m_spin;
    int m_angle = 0;
};
