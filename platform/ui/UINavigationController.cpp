/*
 * Keeps a stack of screens and swaps the visible one inside a container made of a bar and a
 * content area. Pushes and pops change m_stack first, then go through transition(), which moves
 * views, bar item and appearance calls together. While the controller is off screen, transition()
 * updates just the bar's item, and beginAppearanceTransition() later installs and shows whichever
 * screen is on top by then.
 */
#include "UINavigationController.h"

#include "UIWindow.h"

#include "UIEventLog.h"
#include "TransitionCover.h"
#include "UINavigationBar.h"

#include "platform/foundation/Console.h"

#include <QResizeEvent>

// The navigation controller's own view: bar on top, the top screen below.
class NavigationContainer final : public UIView {
public:
    explicit NavigationContainer(UINavigationController* owner)
        : m_owner(owner)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        UIView::resizeEvent(event);
        m_owner->layoutContent();
    }

private:
    // Not owned: the container calls through it on each resize, so the controller has to outlive
    // the container.
    UINavigationController* m_owner;
};

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(UIViewControllerPtr root)
{
    auto controller = std::make_shared<UINavigationController>();
    if (root)
        controller->pushViewController(std::move(root), false);
    return controller;
}

void UINavigationController::loadView()
{
    auto* container = new NavigationContainer(this);
    container->setProperty("tessScreenRoot", true);
    m_content = new QWidget(container);
    m_content->setObjectName(QStringLiteral("navigationContent"));
    // Created after m_content, so Qt stacks the bar above it. Both are children of the container
    // and are deleted with it.
    m_bar = new UINavigationBar(container);
    setView(container);
}

UINavigationBar* UINavigationController::navigationBar()
{
    loadViewIfNeeded();
    return m_bar;
}

bool UINavigationController::isNavigationBarHidden()
{
    return navigationBar()->isHidden();
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/)
{
    if (navigationBar()->isHidden() != hidden)
        UIEventLog::record(QStringLiteral("navigationBarHidden"), {{"hidden", hidden}});
    navigationBar()->setHidden(hidden);
    layoutContent();
}

void UINavigationController::layoutContent()
{
    if (!m_content)
        return;
    QWidget* container = m_content->parentWidget();
    // A hidden bar gives up its space. With a bar 44 high in a container 600 high, the content
    // starts at y 44 and is 556 high; in a container 30 high the difference is -14 and max() makes
    // it 0.
    const int top = m_bar->isHidden() ? 0 : m_bar->height();
    m_bar->setGeometry(0, 0, container->width(), m_bar->height());
    m_content->setGeometry(0, top, container->width(), std::max(0, container->height() - top));
    if (UIViewController* top = topViewController(); top && top->isViewLoaded())
        top->view()->setGeometry(m_content->rect());
}

void UINavigationController::install(UIViewController* controller)
{
    UIView* view = controller->view();
    // Does nothing for a view already in the content area. The explicit hide() keeps Qt from
    // showing a newly adopted view along with its parent before the appearance calls have begun.
    if (view->parentWidget() != m_content) {
        view->setParent(m_content);
        view->hide();
    }
}

void UINavigationController::transition(UIViewController* from, UIViewController* to, bool animated, bool forward)
{
    if (!m_onScreen) {
        // Not on screen yet: the stack changes, the appearance calls come when it appears.
        m_bar->setItem(to ? to->navigationItem() : nullptr);
        return;
    }
    QWidget* container = m_content->parentWidget();
    // Taken before anything changes, since the slide plays over the old look.
    const QPixmap before = animated ? TransitionCover::pictureOf(container) : QPixmap();
    if (to)
        install(to);
    // The calls nest around the swap: the old screen begins to leave, the new one begins to
    // appear, the views change, then both end in the same order.
    if (from)
        from->beginAppearanceTransition(false, animated);
    if (to)
        to->beginAppearanceTransition(true, animated);
    m_bar->setItem(to ? to->navigationItem() : nullptr);
    // Sizes the new view before it is shown. It works from topViewController(), so callers must
    // have updated m_stack already.
    layoutContent();
    if (to)
        to->view()->show();
    if (from && from->isViewLoaded())
        from->view()->hide();
    if (from)
        from->endAppearanceTransition();
    if (to)
        to->endAppearanceTransition();
    // The keyboard focus goes to the new screen itself (not its first field, which would raise
    // the keyboard bar at once); Tab walks on from there. Not from under an alert or sheet.
    auto* window = dynamic_cast<UIWindow*>(container->window());
    if (to && to->isViewLoaded() && window && window->presentedViewControllers().empty())
        to->view()->setFocus(Qt::OtherFocusReason);
    if (animated)
        TransitionCover::play(container, before, forward ? TransitionCover::Kind::SlideForward : TransitionCover::Kind::SlideBack);
}

void UINavigationController::pushViewController(UIViewControllerPtr controller, bool animated)
{
    if (!controller)
        return;
    for (const auto& existing : m_stack)
        if (existing == controller) {
            Console::log(QStringLiteral("UINavigationController: %1 is already in the stack").arg(controller->className()));
            return;
        }
    // transition() uses m_bar without a check, so the view has to exist first. The old top is read
    // before push_back() replaces it.
    loadViewIfNeeded();
    UIViewController* from = topViewController();
    m_stack.push_back(controller);
    controller->setParentNavigationController(this);
    UIEventLog::record(QStringLiteral("push"), {{"class", controller->className()}});
    transition(from, controller.get(), animated, true);
    emit stackChanged();
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return nullptr;
    // From [A, B, C] the target is index 1, B, and the returned list holds just C.
    auto popped = popToViewController(m_stack[m_stack.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewController(UIViewController* controller, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [controller](const UIViewControllerPtr& entry) { return entry.get() == controller; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    // These copies keep the screens alive after erase(), through the transition and its callbacks.
    // Going from [A, B, C] back to A, popped is {B, C}; C was the top, so it gets the appearance
    // calls and B, already covered, gets none.
    std::vector<UIViewControllerPtr> popped(it + 1, m_stack.end());
    m_stack.erase(it + 1, m_stack.end());
    QJsonArray poppedNames;
    for (const auto& entry : popped)
        poppedNames.append(entry->className());
    UIEventLog::record(QStringLiteral("pop"), {{"classes", poppedNames}, {"to", controller->className()}});
    UIViewController* from = popped.back().get();
    transition(from, controller, animated, false);
    // Runs after the transition, so a leaving screen still has its navigation controller during
    // its callbacks. The delayed release matters because the pop may have been called from a
    // popped screen's own code.
    for (const auto& entry : popped) {
        entry->setParentNavigationController(nullptr);
        if (entry->isViewLoaded())
            entry->view()->hide();
        UIReleaseLater(entry);
    }
    emit stackChanged();
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

void UINavigationController::beginAppearanceTransition(bool appearing, bool animated)
{
    loadViewIfNeeded();
    UIViewController::beginAppearanceTransition(appearing, animated);
    m_onScreen = appearing;
    if (UIViewController* top = topViewController()) {
        if (appearing) {
            // Catches up on pushes and pops made off screen, when transition() installed no view.
            install(top);
            top->beginAppearanceTransition(true, animated);
            m_bar->setItem(top->navigationItem());
            layoutContent();
            top->view()->show();
        } else {
            top->beginAppearanceTransition(false, animated);
        }
    }
}

void UINavigationController::endAppearanceTransition()
{
    // The top screen ends first and the controller after it, the reverse of the begin order.
    if (UIViewController* top = topViewController())
        top->endAppearanceTransition();
    UIViewController::endAppearanceTransition();
}
