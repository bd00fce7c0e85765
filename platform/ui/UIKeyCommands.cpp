/*
 * Handles the window's key presses before the focused widget sees them. One application-wide
 * filter picks out the delivery to the focus widget and passes it down a fixed order: the quit
 * key, the progress overlay, a folder chooser, the topmost presentation, then the screen in the
 * navigation stack. Buttons are pressed through click(), so a key runs the same action as the
 * mouse. Nothing is cached between keys: presentations, bar buttons and grids are looked up afresh
 * each time.
 */
#include "UIKeyCommands.h"

#include "ApplicationQuit.h"
#include "UIAlertController.h"
#include "UICollectionView.h"
#include "UINavigationBar.h"
#include "UINavigationController.h"
#include "UITextField.h"
#include "UIWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QToolButton>

namespace {

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

// True for the root itself as well, which isAncestorOf alone would not count. A null on either
// side gives false, so callers may pass a missing focus widget.
bool inside(const QWidget* widget, const QWidget* root)
{
    return widget && root && (widget == root || root->isAncestorOf(widget));
}

// Presses a button the way a click does, when it can be seen and used.
bool press(QAbstractButton* button)
{
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// Walks the visible, enabled widgets that accept Tab, in findChildren order, and wraps at both
// ends. Stepping back adds size - 1 instead of subtracting 1, so the index never goes negative:
// from index 0 of 3, (0 + 2) % 3 gives 2. A current widget that is null or not in the chain starts
// at the first widget going forward, at the last going back.
QWidget* tabNeighbour(QWidget* root, QWidget* current, bool forward)
{
    std::vector<QWidget*> chain;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            chain.push_back(widget);
    if (chain.empty())
        return nullptr;
    auto it = std::find(chain.begin(), chain.end(), current);
    if (it == chain.end())
        return forward ? chain.front() : chain.back();
    const std::ptrdiff_t index = it - chain.begin();
    const std::ptrdiff_t size = std::ptrdiff_t(chain.size());
    return chain[std::size_t((index + (forward ? 1 : size - 1)) % size)];
}

class KeyFilter final : public QObject {
public:
    explicit KeyFilter(UIWindow* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // Once per key: a key the focus widget ignores travels on to its parents.
        QWidget* focus = m_window->focusWidget();
        if (watched != (focus ? focus : static_cast<QWidget*>(m_window)))
            return false;
        return handle(static_cast<QKeyEvent*>(event), focus);
    }

private:
    // Returning true swallows the key; returning false lets it go on to the focus widget. The
    // order of the checks is the order of precedence, so moving one changes who gets a key.
    bool handle(QKeyEvent* event, QWidget* focus)
    {
        const int key = event->key();
        // Ctrl+Q belongs to ApplicationQuit, whatever is on screen.
        if (ApplicationQuit::isQuitKey(*event))
            return false;
        const std::vector<UIViewController*> shown = m_window->presentedViewControllers();
        const bool alertOnTop = !shown.empty() && dynamic_cast<UIAlertController*>(shown.back());
        // The progress overlay takes the keys as it takes touches, unless an alert (the question
        // before quitting) waits for an answer above it.
        if (m_window->hasVisibleTopLayer() && !alertOnTop) {
            // press() does nothing when the overlay has no Cancel button or it is hidden or
            // disabled; the key is swallowed either way.
            if (key == Qt::Key_Escape)
                press(m_window->findChild<QAbstractButton*>(QStringLiteral("hudCancel")));
            return true;
        }
        // The share sheet's folder chooser is a dialog of its own: it keeps its keys.
        for (QWidget* widget = focus; widget; widget = widget->parentWidget())
            if (qobject_cast<QFileDialog*>(widget))
                return key == Qt::Key_Escape && closeTopPresentation();
        const std::vector<UIViewController*> presented = m_window->presentedViewControllers();
        if (!presented.empty())
            return handlePresented(event, focus, presented.back());
        return handleScreen(event, focus);
    }

    // Returns true even with nothing presented, so an Escape typed in the folder chooser never
    // reaches the chooser itself.
    bool closeTopPresentation()
    {
        const std::vector<UIViewController*> presented = m_window->presentedViewControllers();
        if (!presented.empty())
            presented.back()->accessibilityPerformEscape();
        return true;
    }

    bool handlePresented(QKeyEvent* event, QWidget* focus, UIViewController* top)
    {
        const int key = event->key();
        if (key == Qt::Key_Escape) {
            // A held Escape acts once; its repeats are swallowed, or they would go on to close
            // whatever lies beneath.
            if (!event->isAutoRepeat())
                top->accessibilityPerformEscape();
            return true;
        }
        QWidget* root = top->isViewLoaded() ? top->view() : nullptr;
        if (!root)
            return true;
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both move
            // backwards.
            const bool forward = key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
            // Focus still on a widget under the overlay counts as none, so the first Tab enters
            // the overlay at its first or last widget.
            if (QWidget* next = tabNeighbour(root, inside(focus, root) ? focus : nullptr, forward))
                next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        if (isReturn(key)) {
            if (event->isAutoRepeat())
                return true;
            // A focused button wins over the alert's default one, but only if it belongs to this
            // overlay: focus may still be on a button of the screen below.
            if (auto* button = qobject_cast<QAbstractButton*>(focus); button && inside(button, root) && press(button))
                return true;
            if (auto* alert = dynamic_cast<UIAlertController*>(top))
                alert->pressDefaultAction();
            return true;
        }
        // Keys for widgets under the overlay never reach them.
        return !inside(focus, root);
    }

    UINavigationController* navigation() const
    {
        return dynamic_cast<UINavigationController*>(m_window->rootViewController().get());
    }

    // The navigation bar's button of the top screen's left or right item, when it shows one.
    QAbstractButton* barButton(bool right) const
    {
        UINavigationController* stack = navigation();
        UIViewController* top = stack ? stack->topViewController() : nullptr;
        if (!top || stack->isNavigationBarHidden())
            return nullptr;
        const UIBarButtonItemPtr item = right ? top->navigationItem()->rightBarButtonItem() : top->navigationItem()->leftBarButtonItem();
        // The action is the button's object name, so an item without one cannot be looked up.
        if (!item || item->action().isEmpty())
            return nullptr;
        // UINavigationBar::makeButton names each button after its item's action, and refresh()
        // clears the name of the buttons it replaces, so this finds the current one.
        return stack->navigationBar()->findChild<QToolButton*>(item->action());
    }

    UICollectionView* screenGrid() const
    {
        UINavigationController* stack = navigation();
        UIViewController* top = stack ? stack->topViewController() : nullptr;
        if (!top || !top->isViewLoaded())
            return nullptr;
        for (UICollectionView* grid : top->view()->findChildren<UICollectionView*>())
            if (grid->isVisible())
                return grid;
        return nullptr;
    }

    // Here Escape and Delete are swallowed even when there is no button to press, except that
    // Delete in a text field is left for editing.
    bool handleScreen(QKeyEvent* event, QWidget* focus)
    {
        const int key = event->key();
        const bool editing = qobject_cast<UITextField*>(focus) != nullptr;
        if (key == Qt::Key_Escape) {
            if (!event->isAutoRepeat())
                press(barButton(false));
            return true;
        }
        if (isReturn(key)) {
            if (editing)
                return false;
            if (event->isAutoRepeat())
                return true;
            // Return tries the focused button first, then the bar's right button. press() fails on
            // a disabled button, so the key can still fall through to the grid.
            if (auto* button = qobject_cast<QAbstractButton*>(focus); button && press(button))
                return true;
            QAbstractButton* main = barButton(true);
            // Deleting has a key of its own; Return never deletes.
            if (main && main->objectName() != QLatin1String("btnDelete") && press(main))
                return true;
            return false; // a grid selects its focused item
        }
        if (key == Qt::Key_Delete && !editing) {
            QAbstractButton* main = barButton(true);
            // The name check keeps Delete from pressing some other right button, such as Done.
            if (main && main->objectName() == QLatin1String("btnDelete") && !event->isAutoRepeat())
                press(main);
            return true;
        }
        // The first arrow only moves the focus into the grid. Later ones find the grid focused,
        // skip this branch and reach the grid's own key handling.
        if (isArrow(key) && !editing && !qobject_cast<UICollectionView*>(focus)) {
            if (UICollectionView* grid = screenGrid()) {
                grid->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    }

    UIWindow* m_window;
};

} // namespace

namespace UIKeyCommands {

void install(UIWindow* window)
{
    // An application filter sees events bound for other objects too, hence the check of the
    // receiver in eventFilter. As a child of the window, the filter is destroyed with it.
    qApp->installEventFilter(new KeyFilter(window));
}

} // namespace UIKeyCommands
