// UITapGestureRecognizer: makes a view that is not a button answer a tap (a press and release
// inside it with the left button) by running an action — a switch's picture beside its
// button, for instance. The recognizer belongs to the view. Main thread only.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class UITapGestureRecognizer : public QObject {
    Q_OBJECT
public:
    // `initWithTarget:action:` + `addGestureRecognizer:` in one: `action` runs on every tap of `view`.
    static UITapGestureRecognizer* addToView(QWidget* view, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UITapGestureRecognizer(QWidget* view, std::function<void()> action);
    std::function<void()> m_action;
    bool m_pressed = false;
};
