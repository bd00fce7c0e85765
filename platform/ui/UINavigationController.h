// UINavigationController: the one navigation stack of screens, with its navigation bar.
//
// The top screen fills the area under the bar (the whole view while the bar is hidden). Pushes
// and pops change screens at once, so the appearance callbacks (viewWillAppear … viewDidAppear)
// have all run when the call returns; with `animated` a short slide then plays over the change
// (TransitionCover: the new screen comes in from the right on a push, the old one leaves to the
// right on a pop).
// Popped screens are released on the next turn of the event loop.
// Main thread only.
#pragma once

#include "UIViewController.h"

#include <vector>

class UINavigationBar;

class UINavigationController : public UIViewController {
    Q_OBJECT
public:
    UINavigationController() = default;
    // `initWithRootViewController:`
    static std::shared_ptr<UINavigationController> initWithRootViewController(UIViewControllerPtr root);

    void pushViewController(UIViewControllerPtr controller, bool animated);
    // Pops the top screen; returns it (null when only the root is left).
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    // Pops every screen above `controller`; returns them, bottom first. Does nothing (returns
    // nothing) when `controller` is not in the stack or already on top.
    std::vector<UIViewControllerPtr> popToViewController(UIViewController* controller, bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);

    // Root first.
    std::vector<UIViewControllerPtr> viewControllers() const { return m_stack; }
    UIViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }

    UINavigationBar* navigationBar();
    bool isNavigationBarHidden();
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void beginAppearanceTransition(bool appearing, bool animated) override;
    void endAppearanceTransition() override;

signals:
    void stackChanged();

protected:
    void loadView() override;

private:
    friend class NavigationContainer;
    void layoutContent();
    void install(UIViewController* controller);
    void transition(UIViewController* from, UIViewController* to, bool animated, bool forward);

    std::vector<UIViewControllerPtr> m_stack;
    UINavigationBar* m_bar = nullptr;
    QWidget* m_content = nullptr;
    bool m_onScreen = false;
    bool m_inAppearance = false;
};
