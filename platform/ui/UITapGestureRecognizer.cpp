/*
 * Turns left-button presses and releases on a plain widget into one callback: an event filter on
 * the widget remembers a press in m_pressed, and a later release inside the widget runs the
 * action.
 */
#include "UITapGestureRecognizer.h"

#include <QMouseEvent>
#include <QWidget>

UITapGestureRecognizer::UITapGestureRecognizer(QWidget* view, std::function<void()> action)
    : QObject(view)
    , m_action(std::move(action))
{
    view->installEventFilter(this);
    view->setCursor(Qt::PointingHandCursor);
}

UITapGestureRecognizer* UITapGestureRecognizer::addToView(QWidget* view, std::function<void()> action)
{
    return view ? new UITapGestureRecognizer(view, std::move(action)) : nullptr;
}

bool UITapGestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QWidget*>(watched);
    if (!view)
        return false;
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_pressed = true;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        // The point is in the view's own coordinates, so dragging off the view before letting go
        // ends the tap without running the action.
        if (view->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) && m_action)
            m_action();
        return true;
    }
    return false;
}
