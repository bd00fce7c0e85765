// UIBarButtonItem and UINavigationItem: the buttons of navigation bars and toolbars.
//
// A bar button item is named by its action ("btnDone", "doneButtonAction"). Tapping it invokes
// that slot on its target (a QObject with a slot or Q_INVOKABLE of the name) or, for items made
// with a handler, the handler. The bars observe `changed()` and redraw.
// Main thread only. Items are shared (std::shared_ptr); bars hold them while they show them.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum UIBarButtonItemStyle { UIBarButtonItemStylePlain = 0, UIBarButtonItemStyleDone = 2 };
enum UIBarButtonSystemItem { UIBarButtonSystemItemFlexibleSpace = 5 };

class UIBarButtonItem : public QObject {
    Q_OBJECT
public:
    UIBarButtonItem() = default;
    // `initWithTitle:style:target:action:`
    static std::shared_ptr<UIBarButtonItem> initWithTitleStyleTargetAction(const QString& title, UIBarButtonItemStyle style, QObject* target, const QString& action);
    // `initWithBarButtonSystemItem:target:action:`
    static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem item, QObject* target = nullptr, const QString& action = {});
    // An item that runs `handler` when tapped; `action` names it for the automation interface.
    static std::shared_ptr<UIBarButtonItem> itemWithHandler(const QString& title, const QString& action, std::function<void()> handler);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString action() const { return m_action; }
    UIBarButtonItemStyle style() const { return m_style; }
    bool isFlexibleSpace() const { return m_flexibleSpace; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Unset: the bar's tint.
    std::optional<QColor> tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);

    // What a tap does: runs the handler or invokes the action on the target. Does nothing when
    // disabled.
    void trigger();

signals:
    void changed();

private:
    QString m_title;
    QString m_action;
    UIBarButtonItemStyle m_style = UIBarButtonItemStylePlain;
    bool m_flexibleSpace = false;
    bool m_enabled = true;
    std::optional<QColor> m_tint;
    QPointer<QObject> m_target;
    std::function<void()> m_handler;
};
using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;

// The title and bar buttons a screen shows in the navigation bar while it is on top.
class UINavigationItem : public QObject {
    Q_OBJECT
public:
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    UIBarButtonItemPtr leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(UIBarButtonItemPtr item);
    UIBarButtonItemPtr rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(UIBarButtonItemPtr item);

signals:
    void changed();

private:
    void watch(const UIBarButtonItemPtr& item);
    QString m_title;
    UIBarButtonItemPtr m_left;
    UIBarButtonItemPtr m_right;
};
