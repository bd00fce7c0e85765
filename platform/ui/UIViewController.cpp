/*
 * Runs a screen from lazy view creation to removal. The first call to view() builds the widget
 * tree, binds outlets, buttons and delegates, applies the storyboard's settings and then calls
 * viewDidLoad(). Modal screens form a chain: m_presented owns the next screen and m_presenting
 * points back without owning. Presenting adds to the top of that chain, and dismissing unwinds it
 * from the top, with appearance callbacks around each window change and the final release put off
 * to the main queue.
 */
#include "UIViewController.h"

#include "UIApplication.h"
#include "UICollectionView.h"
#include "UINavigationController.h"
#include "UIStoryboard.h"
#include "UIEventLog.h"
#include "TransitionCover.h"
#include "UITextField.h"
#include "UIWindow.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMetaMethod>

void UIReleaseLater(std::shared_ptr<void> object)
{
    if (!object)
        return;
    // The queued block holds the reference until the main queue runs it, so a screen dismissed
    // from its own button handler is not destroyed while that handler is still on the stack.
    dispatch_async(dispatch_get_main_queue(), [keep = std::move(object)]() mutable { keep.reset(); });
}

UIViewController::UIViewController() = default;

UIViewController::~UIViewController()
{
    if (!m_view)
        return;
    // The screen is going: nothing in its view may call back into it while the view goes.
    for (UITextField* field : m_view->findChildren<UITextField*>())
        field->setDelegate(nullptr);
    for (UICollectionView* grid : m_view->findChildren<UICollectionView*>()) {
        grid->setDelegate(nullptr);
        grid->setDataSource(nullptr);
    }
    delete m_view.data();
}

QString UIViewController::className() const
{
    return NSStringFromClass(*this);
}

void UIViewController::setStoryboard(std::shared_ptr<UIStoryboard> storyboard, const QString& sceneId)
{
    m_storyboard = std::move(storyboard);
    m_sceneId = sceneId;
}

QString UIViewController::title() const
{
    return m_title;
}

void UIViewController::setTitle(const QString& title)
{
    m_title = title;
    // The navigation item keeps its own title, so both are set together.
    m_navigationItem.setTitle(title);
}

UINavigationController* UIViewController::navigationController() const
{
    return m_navigationController;
}

void UIViewController::setView(UIView* view)
{
    m_view = view;
}

void UIViewController::loadView()
{
    auto* view = new UIView();
    // UITextField looks for this property when it climbs its parents to find the host for its
    // accessory bar. Without it the bar would go to the whole window.
    view->setProperty("tessScreenRoot", true);
    if (m_storyboard) {
        if (const UIStoryboardScene* scene = m_storyboard->scene(m_sceneId); scene && !scene->layout.isEmpty()) {
            // An unregistered layout is logged and the screen continues with the view as it
            // stands.
            if (!UIStoryboard::applyLayout(scene->layout, view))
                Console::log(QStringLiteral("Error: layout %1 of %2 is not registered").arg(scene->layout, m_sceneId));
        }
    }
    setView(view);
}

UIView* UIViewController::view()
{
    // m_view is already set when viewDidLoad() runs, so calling view() from there returns here
    // instead of loading a second time.
    if (m_view)
        return m_view;
    loadView();
    // Covers a loadView() that returns without setting a view: the screen gets an empty root,
    // marked like the normal one.
    if (!m_view) {
        m_view = new UIView();
        m_view->setProperty("tessScreenRoot", true);
    }
    m_view->setObjectName(m_view->objectName().isEmpty() ? className() : m_view->objectName());
    // Outlets, actions, delegates and scene settings must be in place before viewDidLoad(), which
    // may use them all.
    const QStringList missing = bindOutlets(m_view);
    for (const QString& name : missing)
        qWarning("%s: outlet %s is not in the layout", qPrintable(className()), qPrintable(name));
    connectActions(m_view);
    wireDelegates(m_view);
    applySceneSettings();
    UIEventLog::record(QStringLiteral("viewDidLoad"), {{"class", className()}});
    viewDidLoad();
    return m_view;
}

void UIViewController::connectActions(QWidget* root)
{
    const QMetaObject* meta = metaObject();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const QVariant property = button->property("action");
        // An "action" property wins over the object name, even when it is empty; an empty action
        // leaves the button unconnected.
        const QString action = property.isValid() ? property.toString() : button->objectName();
        if (action.isEmpty())
            continue;
        // The name is looked up as a method without parameters: a button named "saveTapped" is
        // matched to saveTapped(). It must be visible to Qt's meta-object system, as a slot or
        // Q_INVOKABLE is; any other name is skipped without a message.
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature((action + "()").toLatin1().constData()));
        if (index < 0)
            continue;
        const QMetaMethod method = meta->method(index);
        connect(button, &QAbstractButton::clicked, this, [this, method] { method.invoke(this, Qt::DirectConnection); });
    }
}

void UIViewController::wireDelegates(QWidget* root)
{
    // A screen opts in by inheriting the interface. The cast yields null for other screens, and
    // their fields keep the delegate they have.
    if (auto* delegate = dynamic_cast<UITextFieldDelegate*>(this))
        for (UITextField* field : root->findChildren<UITextField*>())
            field->setDelegate(delegate);
    auto* dataSource = dynamic_cast<UICollectionViewDataSource*>(this);
    auto* gridDelegate = dynamic_cast<UICollectionViewDelegate*>(this);
    for (UICollectionView* grid : root->findChildren<UICollectionView*>()) {
        if (gridDelegate)
            grid->setDelegate(gridDelegate);
        if (dataSource)
            grid->setDataSource(dataSource);
    }
}

void UIViewController::applySceneSettings()
{
    if (!m_storyboard)
        return;
    const UIStoryboardScene* scene = m_storyboard->scene(m_sceneId);
    if (!scene)
        return;
    // A title already set in code wins over the storyboard's.
    if (!scene->title.isEmpty() && m_title.isEmpty())
        setTitle(scene->title);
    auto makeItem = [this](const UIStoryboardBarButton& button) {
        return UIBarButtonItem::initWithTitleStyleTargetAction(button.title, button.done ? UIBarButtonItemStyleDone : UIBarButtonItemStylePlain, this, button.action);
    };
    if (scene->leftBarButton)
        m_navigationItem.setLeftBarButtonItem(makeItem(*scene->leftBarButton));
    if (scene->rightBarButton)
        m_navigationItem.setRightBarButtonItem(makeItem(*scene->rightBarButton));
    for (const UIStoryboardCellPrototype& prototype : scene->cells) {
        UICollectionView* grid = m_view->findChild<UICollectionView*>(prototype.grid);
        if (!grid) {
            Console::log(QStringLiteral("Error: %1 has no grid %2 for cells %3").arg(m_sceneId, prototype.grid, prototype.reuseIdentifier));
            continue;
        }
        // The factory runs later, when the grid needs a cell, so it captures the prototype by
        // value rather than refer to the loop's variable.
        grid->registerCellFactory(prototype.reuseIdentifier, [prototype]() -> UICollectionViewCell* {
            std::unique_ptr<UICollectionViewCell> cell = ClassRegistry<UICollectionViewCell>::create(prototype.className);
            if (!cell) {
                Console::log(QStringLiteral("Error: unknown cell class %1").arg(prototype.className));
                return nullptr;
            }
            // The order matters: the layout creates the child widgets, bindOutlets() then finds
            // them, and awakeFromNib() can use them.
            if (!UIStoryboard::applyLayout(prototype.layout, cell.get()))
                Console::log(QStringLiteral("Error: cell layout %1 is not registered").arg(prototype.layout));
            cell->bindOutlets(cell.get());
            cell->awakeFromNib();
            return cell.release(); // the grid parents it
        });
    }
}

void UIViewController::performSegueWithIdentifier(const QString& identifier, QObject* sender)
{
    const UIStoryboardSegueInfo* info = m_storyboard ? m_storyboard->segue(m_sceneId, identifier) : nullptr;
    if (!info) {
        Console::log(QStringLiteral("Error: %1 has no segue with identifier '%2'").arg(className(), identifier));
        return;
    }
    UIViewControllerPtr destination = m_storyboard->instantiateViewControllerWithIdentifier(info->destination);
    if (!destination)
        return;
    UIEventLog::record(QStringLiteral("segue"), {{"identifier", identifier}, {"source", className()}, {"destination", destination->className()}});
    UIStoryboardSegue segue(identifier, this, destination);
    // The source screen gets its chance to hand over data before the destination is pushed or
    // presented.
    prepareForSegue(segue, sender);
    // Inside a navigation controller the segue pushes; elsewhere it presents modally.
    if (UINavigationController* navigation = navigationController())
        navigation->pushViewController(destination, true);
    else
        presentViewController(destination, true);
}

bool UIViewController::accessibilityPerformEscape()
{
    // False tells the caller that this screen was not presented modally and nothing was dismissed.
    if (!m_presenting)
        return false;
    dismissViewControllerAnimated(true);
    return true;
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // Loading first puts viewDidLoad() ahead of viewWillAppear(). The direction and the animated
    // flag are stored for endAppearanceTransition(), so the two calls must come in pairs.
    loadViewIfNeeded();
    m_appearing = appearing;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    m_lastAnimated = animated;
}

void UIViewController::endAppearanceTransition()
{
    if (m_appearing)
        viewDidAppear(m_lastAnimated);
    else
        viewDidDisappear(m_lastAnimated);
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller, bool animated, std::function<void()> completion)
{
    // A screen that is already presented is refused, since it has one m_presenting link and cannot
    // sit in two places in a chain.
    if (!controller || controller->m_presenting || controller.get() == this)
        return;
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    // Checked before any link is made, so a failed call leaves the chain unchanged.
    if (!window) {
        Console::log(QStringLiteral("Error: %1 cannot be presented without a window").arg(controller->className()));
        return;
    }
    UIViewController* presenter = this;
    // Climbs to the topmost screen: if A has presented B and A is asked to present C, B becomes
    // the presenter and the chain is A, B, C.
    while (presenter->m_presented)
        presenter = presenter->m_presented.get();
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    // The picture has to be taken before the window changes, since the fade starts from the old
    // screen.
    const QPixmap before = animated ? TransitionCover::pictureOf(window) : QPixmap();
    controller->beginAppearanceTransition(true, animated);
    window->showPresentedView(controller.get());
    controller->endAppearanceTransition();
    if (animated)
        TransitionCover::play(window, before, TransitionCover::Kind::Fade);
    UIEventLog::record(QStringLiteral("present"), {{"class", controller->className()}});
    emit controller->presentationChanged();
    // Queued, so the completion runs after this call has returned.
    if (completion)
        dispatch_async(dispatch_get_main_queue(), std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // What this screen has presented goes first; failing that, the screen itself. In a chain A, B,
    // C, a call on A removes C and B, a call on B removes C, and a call on C removes C.
    UIViewController* target = m_presented ? m_presented.get() : (m_presenting ? this : nullptr);
    if (!target)
        return;
    UIViewController* presenter = target->m_presenting;
    UIViewControllerPtr keep = presenter->m_presented;
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    const QPixmap before = animated ? TransitionCover::pictureOf(window) : QPixmap();
    // Everything above the target goes too, top first.
    std::vector<UIViewControllerPtr> chain;
    // The vector holds a reference to each screen, so resetting the m_presented links below cannot
    // destroy one in the middle of the loop.
    for (UIViewControllerPtr node = keep; node; node = node->m_presented)
        chain.push_back(node);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        UIViewController* node = it->get();
        node->beginAppearanceTransition(false, animated);
        if (window)
            window->removePresentedView(node);
        node->endAppearanceTransition();
        // Both links are cleared before presentationChanged() is emitted, so listeners see a
        // screen that is no longer presented and can be presented again.
        node->m_presenting = nullptr;
        node->m_presented.reset();
        UIEventLog::record(QStringLiteral("dismiss"), {{"class", node->className()}});
        emit node->presentationChanged();
        // Keeps each screen alive beyond this function, because the dismissal may have been called
        // from one of the screens being removed.
        UIReleaseLater(*it);
    }
    presenter->m_presented.reset();
    if (animated)
        TransitionCover::play(window, before, TransitionCover::Kind::Fade);
    if (completion)
        dispatch_async(dispatch_get_main_queue(), std::move(completion));
}
