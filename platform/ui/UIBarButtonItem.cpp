/*
 * Keeps the state of bar buttons and of a screen's navigation entry, and announces changes by
 * signal. A navigation item passes on the changed() signal of its left and right buttons, so an
 * observer need connect only to it. A tap ends in trigger(), which prefers a handler to a named
 * slot on the target.
 */
#include "UIBarButtonItem.h"

#include "platform/foundation/Console.h"

#include <QMetaObject>

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithTitleStyleTargetAction(const QString& title, UIBarButtonItemStyle style, QObject* target, const QString& action)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_title = title;
    item->m_style = style;
    item->m_target = target;
    item->m_action = action;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem systemItem, QObject* target, const QString& action)
{
    auto item = std::make_shared<UIBarButtonItem>();
    // Flexible space is the one system item told apart here, and trigger() ignores it.
    item->m_flexibleSpace = systemItem == UIBarButtonSystemItemFlexibleSpace;
    item->m_target = target;
    item->m_action = action;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::itemWithHandler(const QString& title, const QString& action, std::function<void()> handler)
{
    auto item = std::make_shared<UIBarButtonItem>();
    item->m_title = title;
    item->m_action = action;
    item->m_handler = std::move(handler);
    return item;
}

void UIBarButtonItem::setTitle(const QString& title)
{
    m_title = title;
    emit changed();
}

void UIBarButtonItem::setEnabled(bool enabled)
{
    // Setting the same value emits nothing, which spares the observers a redraw.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void UIBarButtonItem::setTintColor(const QColor& color)
{
    m_tint = color;
    emit changed();
}

void UIBarButtonItem::trigger()
{
    if (!m_enabled || m_flexibleSpace)
        return;
    if (m_handler) {
        m_handler();
        return;
    }
    // m_target turns null by itself when the target is destroyed, so a late tap does nothing.
    if (m_target && !m_action.isEmpty()) {
        // The slot is found by bare name, must need no arguments, and has run by the time this
        // returns. An unknown name only logs a warning.
        if (!QMetaObject::invokeMethod(m_target, m_action.toLatin1().constData(), Qt::DirectConnection))
            qWarning("UIBarButtonItem: %s has no action %s", m_target->metaObject()->className(), qPrintable(m_action));
    }
}

void UINavigationItem::setTitle(const QString& title)
{
    m_title = title;
    emit changed();
}

void UINavigationItem::watch(const UIBarButtonItemPtr& item)
{
    if (item)
        connect(item.get(), &UIBarButtonItem::changed, this, &UINavigationItem::changed, Qt::UniqueConnection);
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item)
{
    // The old item is shared and may live on, so its later changes must stop being forwarded from
    // here.
    if (m_left)
        disconnect(m_left.get(), nullptr, this, nullptr);
    m_left = std::move(item);
    watch(m_left);
    emit changed();
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item)
{
    if (m_right)
        disconnect(m_right.get(), nullptr, this, nullptr);
    m_right = std::move(item);
    watch(m_right);
    emit changed();
}
