/*
 * Stacks the root view, the presented views and the top layers as child widgets of one top-level
 * window. Whatever is added is reparented to the window and then ordered by restack(), so the
 * order in m_presented and m_topLayers decides what covers what. Both vectors hold QPointers,
 * which turn null when their object is deleted, so the loops test each entry before using it. The
 * children sit in no layout, so their geometry is set by hand when they are added and on each
 * resize. Drops and closing depend on this same state.
 */
#include "UIWindow.h"

#include "ApplicationQuit.h"
#include "LabelTruncation.h"
#include "UIApplication.h"

#include <QCloseEvent>
#include "FocusRing.h"
#include "UIKeyCommands.h"

#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QResizeEvent>

namespace {

// The function-local static is built on first use, so a handler can be set before a window exists.
// While it is empty it tests false, and drops are refused.
std::function<void(const QStringList&)>& dropHandler()
{
    static std::function<void(const QStringList&)> handler;
    return handler;
}

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    // Remote URLs are skipped rather than failing the drop: one local file and one web link give a
    // single path.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

} // namespace

UIScreen& UIScreen::mainScreen()
{
    static UIScreen screen;
    return screen;
}

UIWindow::UIWindow(const QRectF& frame)
    : QWidget(nullptr)
{
    setWindowTitle(QStringLiteral("Tessarin"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tessarin.svg")));
    resize(frame.size().toSize());
    setMinimumSize(320, 480);
    setAcceptDrops(true);
    LabelTruncation::install();
    ApplicationQuit::installShortcut(this);
    UIKeyCommands::install(this);
    FocusRing::install(this);
}

void UIWindow::setFileDropHandler(std::function<void(const QStringList& paths)> handler)
{
    dropHandler() = std::move(handler);
}

bool UIWindow::hasVisibleTopLayer() const
{
    // A hidden layer keeps its place in the list, so visibility is tested, not mere presence.
    for (const auto& layer : m_topLayers)
        if (layer && layer->isVisible())
            return true;
    return false;
}

void UIWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const bool free = presentedViewControllers().empty() && !hasVisibleTopLayer();
    if (free && dropHandler() && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void UIWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after the enter event was accepted, so the conditions are not tested
    // again here.
    event->acceptProposedAction();
}

void UIWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = localFiles(event->mimeData());
    // Tested again because a presentation or layer may have come up since the drag entered.
    if (paths.isEmpty() || !dropHandler() || !presentedViewControllers().empty() || hasVisibleTopLayer()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dropHandler()(paths);
}

UIWindow::~UIWindow() = default;

void UIWindow::closeEvent(QCloseEvent* event)
{
    if (UIApplication::sharedApplication().keyWindow() != this) {
        QWidget::closeEvent(event);
        return;
    }
    // The application's window stays until the way out has stopped the jobs and left the loop.
    event->ignore();
    ApplicationQuit::request(ApplicationQuit::Ask::IfJobRuns);
}

void UIWindow::setRootViewController(UIViewControllerPtr controller)
{
    if (m_root == controller)
        return;
    // The isViewLoaded() test keeps view() from loading a layout just to hide it.
    if (m_root && m_root->isViewLoaded())
        m_root->view()->hide();
    m_root = std::move(controller);
    if (!m_root)
        return;
    UIView* view = m_root->view();
    view->setParent(this);
    view->setGeometry(rect());
    // In a window not yet shown, the appearance calls are left to makeKeyAndVisible().
    if (isVisible()) {
        m_root->beginAppearanceTransition(true, false);
        view->show();
        m_root->endAppearanceTransition();
    }
    restack();
}

void UIWindow::makeKeyAndVisible()
{
    // Set before the early return, so calling this on a visible window still makes it key.
    UIApplication::sharedApplication().setKeyWindow(this);
    if (isVisible())
        return;
    if (m_root) {
        m_root->beginAppearanceTransition(true, false);
        m_root->view()->setGeometry(rect());
        m_root->view()->show();
    }
    show();
    activateWindow();
    if (m_root)
        m_root->endAppearanceTransition();
}

std::vector<UIViewController*> UIWindow::presentedViewControllers() const
{
    std::vector<UIViewController*> result;
    for (const auto& controller : m_presented)
        if (controller)
            result.push_back(controller.data());
    return result;
}

void UIWindow::addTopLayer(QWidget* layer)
{
    layer->setParent(this);
    m_topLayers.emplace_back(layer);
    restack();
}

void UIWindow::showPresentedView(UIViewController* controller)
{
    UIView* view = controller->view();
    view->setParent(this);
    view->setGeometry(rect());
    m_presented.emplace_back(controller);
    view->show();
    view->setFocus();
    restack();
    emit presentationsChanged();
}

void UIWindow::removePresentedView(UIViewController* controller)
{
    // Also drops entries whose controller has already been deleted.
    std::erase_if(m_presented, [controller](const QPointer<UIViewController>& entry) { return !entry || entry == controller; });
    if (controller->isViewLoaded())
        controller->view()->hide();
    emit presentationsChanged();
}

void UIWindow::restack()
{
    // raise() puts a widget above all its siblings, so the last one raised ends on top: presented
    // P1, P2 and layer T give root, P1, P2, T.
    for (const auto& controller : m_presented)
        if (controller && controller->isViewLoaded())
            controller->view()->raise();
    for (const auto& layer : m_topLayers)
        if (layer) {
            layer->setGeometry(rect());
            layer->raise();
        }
}

void UIWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_root && m_root->isViewLoaded())
        m_root->view()->setGeometry(rect());
    for (const auto& controller : m_presented)
        if (controller && controller->isViewLoaded())
            controller->view()->setGeometry(rect());
    for (const auto& layer : m_topLayers)
        if (layer)
            layer->setGeometry(rect());
}
