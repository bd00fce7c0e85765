// UIAlertController: an alert drawn inside the window over a dimmed screen, with a title, a
// message and one button per action. Presented with presentViewController; it never runs a
// nested event loop. Pressing a button dismisses the alert, then runs that action's handler
// (once; later presses are ignored). The panel (270 points wide) is as tall as its title, message
// and buttons need; when the window is too short for them the title and message scroll while the
// buttons stay in view. Main thread only.
#pragma once

#include "UIViewController.h"

#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };
enum UIAlertActionStyle { UIAlertActionStyleDefault = 0, UIAlertActionStyleCancel = 1, UIAlertActionStyleDestructive = 2 };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction& action)>;
    // `actionWithTitle:style:handler:`; the handler may be empty.
    static std::shared_ptr<UIAlertAction> actionWithTitleStyleHandler(const QString& title, UIAlertActionStyle style, Handler handler = {});
    QString title() const { return m_title; }
    UIAlertActionStyle style() const { return m_style; }
    const Handler& handler() const { return m_handler; }

private:
    QString m_title;
    UIAlertActionStyle m_style = UIAlertActionStyleDefault;
    Handler m_handler;
};
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
    Q_OBJECT
public:
    // `alertControllerWithTitle:message:preferredStyle:`
    static std::shared_ptr<UIAlertController> alertControllerWithTitleMessagePreferredStyle(const QString& title, const QString& message, UIAlertControllerStyle style);

    void addAction(UIAlertActionPtr action);
    const std::vector<UIAlertActionPtr>& actions() const { return m_actions; }
    QString message() const { return m_message; }
    UIAlertControllerStyle preferredStyle() const { return m_style; }

    // Presses the first button titled `title`, as a tap would. False when there is none or the
    // alert has already been answered.
    bool pressButtonWithTitle(const QString& title);

    // The keys of a desktop dialog. Return presses the default action: the only one, else the
    // last that is not the cancel style (the right-hand button of two). Escape presses the
    // cancel action: the one of the cancel style, else the first (the left-hand button of
    // two, the only one of one). Both false when there is nothing to press.
    UIAlertAction* defaultAction() const;
    UIAlertAction* cancelAction() const;
    bool pressDefaultAction();
    bool pressCancelAction();

    void viewDidAppear(bool animated) override;
    bool accessibilityPerformEscape() override { return pressCancelAction(); }

protected:
    void loadView() override;

private:
    void press(const UIAlertActionPtr& action);
    bool pressChosen(const UIAlertAction* chosen);
    QString m_message;
    UIAlertControllerStyle m_style = UIAlertControllerStyleAlert;
    std::vector<UIAlertActionPtr> m_actions;
    std::vector<QPointer<QPushButton>> m_buttons; // one per action, in order
    bool m_answered = false;
};
