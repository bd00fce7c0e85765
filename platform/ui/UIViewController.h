// UIViewController: one screen.
//
// Life cycle (all on the main thread):
//   created by the storyboard (or directly) → view() loads it on first use:
//     the scene's .ui layout is applied to a new UIView, outlets are bound by object name,
//     buttons are connected to the action slots of the same name, text fields and grids are
//     wired to the screen when it implements their delegate interfaces, the storyboard's title
//     and bar buttons go to navigationItem(), grid cell prototypes are registered,
//     then viewDidLoad()
//   → viewWillAppear / viewDidAppear each time it becomes the visible screen
//   → viewWillDisappear / viewDidDisappear when another screen covers it or it is removed.
//
// Actions: a screen declares its actions as slots (`public slots: void btnDone();`, in a class
// with Q_OBJECT). A button in the layout is connected to the slot named by its `action`
// property if set, else by its object name. Bar buttons of the storyboard name their action too.
//
// Ownership: screens are shared (std::shared_ptr); the navigation stack and presentations hold
// them. The view belongs to the screen and is deleted with it. A screen that is popped or
// dismissed is released on the next turn of the event loop, so an action may pop its own screen.
// Completion handlers that outlive a screen should hold weak_from_this().
#pragma once

#include "Outlet.h"
#include "UIBarButtonItem.h"
#include "UIKitTypes.h"
#include "UIView.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class UINavigationController;
class UIStoryboard;
class UIStoryboardSegue;

class UIViewController : public QObject, public OutletOwner, public std::enable_shared_from_this<UIViewController> {
    Q_OBJECT
public:
    UIViewController();
    ~UIViewController() override;

    // The screen's root view, loaded on first call.
    UIView* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    void loadViewIfNeeded() { view(); }

    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { }
    virtual void viewDidAppear(bool animated) { }
    virtual void viewWillDisappear(bool animated) { }
    virtual void viewDidDisappear(bool animated) { }

    QString title() const;
    void setTitle(const QString& title);
    UINavigationItem* navigationItem() { return &m_navigationItem; }

    // The navigation controller whose stack holds this screen, else null.
    UINavigationController* navigationController() const;
    // The storyboard this screen was made from, else null.
    std::shared_ptr<UIStoryboard> storyboard() const { return m_storyboard; }
    // The storyboard scene id of this screen (its class name in our storyboard).
    QString storyboardIdentifier() const { return m_sceneId; }

    // Builds the destination of the storyboard segue `identifier` that starts at this screen,
    // calls prepareForSegue, then pushes the destination onto this screen's navigation stack.
    // An unknown identifier is reported on the console and does nothing.
    void performSegueWithIdentifier(const QString& identifier, QObject* sender = nullptr);
    virtual void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) { }

    // Shows `controller` in this window above everything else (alerts, share sheets, players,
    // the settings page). If this screen already presents one, the new one goes on top of it.
    // `completion` runs once it is on screen. The presentation is complete when the call
    // returns; with `animated` a short cross-fade then plays over it (TransitionCover), and
    // likewise over a dismissal.
    void presentViewController(std::shared_ptr<UIViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this screen presents (and everything above it); when it presents nothing
    // and was itself presented, dismisses itself. Otherwise does nothing. `completion` runs
    // afterwards when something was dismissed.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    UIViewController* presentedViewController() const { return m_presented.get(); }
    UIViewController* presentingViewController() const { return m_presenting; }

    // Escape on the keyboard while this presented controller is on top: closes it as its own
    // Cancel, Done or Close would. Default: dismisses this controller when it was presented.
    // False when there was nothing to do.
    virtual bool accessibilityPerformEscape();

    // The registered class name (as NSStringFromClass gives it).
    QString className() const;

    // --- for the platform (navigation controller, window, storyboard) ---------------------
    void setStoryboard(std::shared_ptr<UIStoryboard> storyboard, const QString& sceneId);
    void setParentNavigationController(UINavigationController* controller) { m_navigationController = controller; }
    // Appearance calls forwarded by containers; containers pass them on to their visible child.
    virtual void beginAppearanceTransition(bool appearing, bool animated);
    virtual void endAppearanceTransition();

signals:
    // Emitted when this screen's presentation changes (for the window and automation).
    void presentationChanged();

protected:
    // Builds the view and hands it to setView. Default: a UIView with the storyboard scene's
    // layout.
    virtual void loadView();
    void setView(UIView* view);

private:
    friend class UIWindow;
    void connectActions(QWidget* root);
    void wireDelegates(QWidget* root);
    void applySceneSettings();

    QPointer<UIView> m_view;
    UINavigationItem m_navigationItem;
    QString m_title;
    std::shared_ptr<UIStoryboard> m_storyboard;
    QString m_sceneId;
    UINavigationController* m_navigationController = nullptr;
    std::shared_ptr<UIViewController> m_presented;
    UIViewController* m_presenting = nullptr;
    bool m_appearing = false;
    bool m_lastAnimated = false;
};
using UIViewControllerPtr = std::shared_ptr<UIViewController>;

// Keeps `object` alive until the event loop's next turn, then releases it.
void UIReleaseLater(std::shared_ptr<void> object);
