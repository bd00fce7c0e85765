/*
 * Takes a JSON snapshot of the running app. state() starts from the key window, finds the
 * navigation controller, the top screen and the presented controllers from it, and turns each into
 * JSON with the helpers of the anonymous namespace. A screen's outlets go through widgetJson,
 * which hands grids on to gridJson and cellJson; the cell range travels down with them and bounds
 * how many cells are read. The one thing kept between calls is the player hook; the rest is read
 * afresh from live objects. The lookups return plain pointers that own nothing, and null when
 * there is no window.
 */
#include "AutomationState.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIKit.h"
#include "platform/ui/UIEventLog.h"

#include <QAbstractButton>
#include <QJsonArray>

namespace {

// Empty until setPlayerState gives it a function; playerState() answers null for as long as it is
// empty.
std::function<QJsonValue()> g_playerState;

// No image is null as a whole, while an image without a name is an object whose "name" is null, so
// the two can be told apart.
QJsonValue imageJson(const UIImagePtr& image)
{
    if (!image)
        return QJsonValue::Null;
    QJsonObject object {{"width", image->size().width()}, {"height", image->size().height()}};
    object.insert("name", image->name().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(image->name()));
    return object;
}

// The bar is needed because the tint is the one the bar resolves for this item. Neither argument
// may be null; screenJson checks both before it calls.
QJsonObject barButtonJson(UINavigationBar* bar, const UIBarButtonItemPtr& item)
{
    return {{"action", item->action()}, {"title", item->title()}, {"enabled", item->isEnabled()}, {"tint", UIColor::hexString(bar->tintFor(item))}};
}

// Grid cells: each filled outlet of the cell (an image view showing an image, a label with text).
QJsonObject cellJson(UICollectionViewCell* cell, int index)
{
    QJsonObject object {{"index", index}};
    // An outlet that holds no widget passes through both casts as null and is left out, as is an
    // empty image view or label.
    for (OutletBase* outlet : cell->outlets()) {
        QWidget* widget = outlet->widget();
        if (auto* imageView = qobject_cast<UIImageView*>(widget)) {
            if (imageView->image()) {
                QJsonObject shown {{"image", imageJson(imageView->image())}, {"hidden", imageView->isHidden()}};
                // A large picture that has to be decoded first shows nothing for a while.
                if (!imageView->drawsAtOnce())
                    shown.insert("decoding", true);
                object.insert(outlet->name(), shown);
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!label->text().isEmpty())
                object.insert(outlet->name(), QJsonObject {{"text", label->text()}, {"hidden", label->isHidden()}});
        }
    }
    return object;
}

QJsonObject gridJson(UICollectionView* grid, AutomationState::CellRange range)
{
    // Only section 0 is counted and read; items of further sections would not appear here.
    const int count = grid->numberOfItemsInSection(0);
    QJsonObject object {{"kind", "grid"}, {"count", count}, {"hidden", grid->isHidden()}};
    // The first item's layout frame gives the size reported for the whole grid, so there must be
    // an item to ask about; an empty grid gets null.
    if (count > 0) {
        const QSizeF size = grid->layoutFrameForItem(0).size();
        object.insert("itemSize", QJsonArray {size.width(), size.height()});
    } else {
        object.insert("itemSize", QJsonValue::Null);
    }
    object.insert("width", grid->width());
    QJsonArray cells;
    // Clamps the inclusive range to the items there are: 0 to 59 on a grid of 12 items reads 0 to
    // 11. An empty grid makes `last` -1, so the loop does not run.
    const int first = std::max(0, range.first);
    const int last = std::min(count - 1, range.second);
    for (int i = first; i <= last; ++i) {
        // Each cell obtained here is given back with endInspection, after its JSON has been built.
        // An index without a cell is skipped, so "cells" can be shorter than the range; use each
        // entry's "index", not its position in the array.
        UICollectionViewCell* cell = grid->beginInspection(i);
        if (!cell)
            continue;
        cells.append(cellJson(cell, i));
        grid->endInspection(cell);
    }
    object.insert("cells", cells);
    return object;
}

// The first cast that matches decides "kind", and a widget that matches none is a plain "view".
// "hidden" is isHidden(), which concerns the widget itself: a widget inside a hidden parent can
// still report false.
QJsonValue widgetJson(QWidget* widget, AutomationState::CellRange range)
{
    if (!widget)
        return QJsonValue::Null;
    if (auto* grid = qobject_cast<UICollectionView*>(widget))
        return gridJson(grid, range);
    if (auto* imageView = qobject_cast<UIImageView*>(widget))
        return QJsonObject {{"kind", "image"}, {"image", imageJson(imageView->image())}, {"hidden", imageView->isHidden()}};
    if (auto* field = qobject_cast<UITextField*>(widget))
        return QJsonObject {{"kind", "textField"}, {"text", field->text()}, {"placeholder", field->placeholderText()}, {"enabled", field->isEnabled()}, {"hidden", field->isHidden()}, {"editing", field->hasFocus()}};
    if (auto* label = qobject_cast<QLabel*>(widget))
        return QJsonObject {{"kind", "label"}, {"text", label->text()}, {"hidden", label->isHidden()}};
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QJsonObject {{"kind", "button"}, {"title", button->text()}, {"enabled", button->isEnabled()}, {"hidden", button->isHidden()}};
    return QJsonObject {{"kind", "view"}, {"hidden", widget->isHidden()}};
}

// Visible buttons under `root`, named by their action.
QJsonArray buttonsJson(QWidget* root)
{
    QJsonArray buttons;
    if (!root)
        return buttons;
    // findChildren searches the whole tree below `root`, not just its direct children; `root`
    // itself is not included.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // Unlike isHidden(), isVisible() is also false when a parent is hidden, so buttons in a
        // hidden panel drop out.
        if (!button->isVisible())
            continue;
        // The "action" property wins over the object name as soon as it is set. If it is set to an
        // empty string there is no fall back to the object name, and the button is left out.
        const QVariant property = button->property("action");
        const QString action = property.isValid() ? property.toString() : button->objectName();
        // A button without a name could not be addressed by a command, and names that begin with
        // "qt_" belong to widgets Qt creates for itself.
        if (action.isEmpty() || action.startsWith("qt_"))
            continue;
        buttons.append(QJsonObject {{"action", action}, {"title", button->text()}, {"enabled", button->isEnabled()}});
    }
    return buttons;
}

// Describes one screen. Without a navigation controller the bar's state and both bar buttons are
// null, but outlets and other buttons are still listed.
QJsonObject screenJson(UIViewController* screen, AutomationState::CellRange range)
{
    QJsonObject object {{"class", screen->className()}};
    UINavigationController* navigation = screen->navigationController();
    object.insert("navigationBarHidden", navigation ? QJsonValue(navigation->isNavigationBarHidden()) : QJsonValue(QJsonValue::Null));
    UINavigationItem* item = screen->navigationItem();
    // The navigation item's title comes first; the screen's own title is used when that is empty.
    object.insert("title", item->title().isEmpty() ? screen->title() : item->title());
    UINavigationBar* bar = navigation ? navigation->navigationBar() : nullptr;
    // The tint comes from the bar, so a bar button can only be described when there is a bar as
    // well as an item.
    auto button = [&](const UIBarButtonItemPtr& entry) -> QJsonValue {
        if (!entry || !bar)
            return QJsonValue::Null;
        return barButtonJson(bar, entry);
    };
    object.insert("leftButton", button(item->leftBarButtonItem()));
    object.insert("rightButton", button(item->rightBarButtonItem()));
    QJsonObject outlets;
    // Outlets are keyed by name, so if two share a name the later one replaces the earlier. The
    // same cell range applies to every grid on the screen.
    for (OutletBase* outlet : screen->outlets())
        outlets.insert(outlet->name(), widgetJson(outlet->widget(), range));
    object.insert("outlets", outlets);
    // The view is asked for only once it is loaded; before that buttonsJson gets null and gives an
    // empty array.
    object.insert("buttons", buttonsJson(screen->isViewLoaded() ? screen->view() : nullptr));
    return object;
}

QJsonValue navigationBarJson(UINavigationController* navigation)
{
    if (!navigation)
        return QJsonValue::Null;
    UINavigationBar* bar = navigation->navigationBar();
    const UINavigationBarAppearance look = bar->currentAppearance();
    // pixelSize() is -1 for a font whose size was set in points, so "titleFontSize" is meaningful
    // for pixel-sized fonts.
    const QFont font = look.titleFont();
    return QJsonObject {
        {"hidden", bar->isHidden()},
        {"title", bar->title()},
        {"backgroundColor", UIColor::hexString(look.backgroundColor())},
        {"shadowColor", UIColor::hexString(look.shadowColor())},
        {"titleColor", UIColor::hexString(look.titleColor())},
        {"titleFontFamily", font.family()},
        {"titleFontSize", font.pixelSize()},
        {"titleFontBold", font.bold()},
        {"tintColor", UIColor::hexString(bar->tintColor())},
        {"height", bar->height()},
    };
}

QJsonValue shareJson(UIActivityViewController* sheet)
{
    if (!sheet)
        return QJsonValue::Null;
    QJsonArray items;
    // Each item is a variant and is tried as text, URL, then image. An image item with a null
    // pointer is still listed, as 0 × 0, so that it does not vanish from the list.
    for (const UIActivityItem& item : sheet->activityItems()) {
        if (const auto* text = std::get_if<QString>(&item))
            items.append(QJsonObject {{"kind", "text"}, {"value", *text}});
        else if (const auto* url = std::get_if<NSURL>(&item))
            items.append(QJsonObject {{"kind", "url"}, {"value", url->absoluteString()}});
        else if (const auto* image = std::get_if<UIImagePtr>(&item))
            items.append(*image ? QJsonObject {{"kind", "image"}, {"width", (*image)->size().width()}, {"height", (*image)->size().height()}} : QJsonObject {{"kind", "image"}, {"width", 0}, {"height", 0}});
    }
    QJsonObject object {{"items", items}, {"activities", QJsonArray::fromStringList(UIActivityViewController::activityNames())}};
    if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
        const QRectF r = popover->sourceRect;
        object.insert("popover", QJsonObject {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
    } else {
        object.insert("popover", QJsonValue::Null);
    }
    return object;
}

} // namespace

namespace AutomationState {

UIWindow* window()
{
    return UIApplication::sharedApplication().keyWindow();
}

// Null when there is no key window, and also when its root controller is not a navigation
// controller.
UINavigationController* navigationController()
{
    UIWindow* w = window();
    return w ? dynamic_cast<UINavigationController*>(w->rootViewController().get()) : nullptr;
}

// The top of the navigation stack, or the window's root controller when the app is not built on a
// navigation controller.
UIViewController* topScreen()
{
    UINavigationController* navigation = navigationController();
    if (navigation)
        return navigation->topViewController();
    UIWindow* w = window();
    return w ? w->rootViewController().get() : nullptr;
}

// The last entry of the window's list is taken as the topmost one.
UIViewController* topPresented()
{
    UIWindow* w = window();
    if (!w)
        return nullptr;
    const auto presented = w->presentedViewControllers();
    return presented.empty() ? nullptr : presented.back();
}

// Looks at the topmost controller only: an alert that lies under another presented controller
// gives null here, although state() would still report it.
UIAlertController* alertOnScreen()
{
    return dynamic_cast<UIAlertController*>(topPresented());
}

UIActivityViewController* shareSheetOnScreen()
{
    return dynamic_cast<UIActivityViewController*>(topPresented());
}

// Replaces the earlier hook; passing an empty function removes it.
void setPlayerState(std::function<QJsonValue()> state)
{
    g_playerState = std::move(state);
}

QJsonValue playerState()
{
    if (!g_playerState)
        return QJsonValue::Null;
    const QJsonValue value = g_playerState();
    // Inserting an undefined value into a QJsonObject removes the key, so it is turned into null
    // to keep "player" present in the state.
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

// Collects everything in one pass on the calling thread. `cells` limits grid cells only; the other
// lists are given whole.
QJsonObject state(CellRange cells)
{
    QJsonObject object;
    QJsonArray stack;
    if (UINavigationController* navigation = navigationController())
        for (const auto& controller : navigation->viewControllers())
            stack.append(controller->className());
    object.insert("stack", stack);
    UIViewController* top = topScreen();
    object.insert("top", top ? QJsonValue(screenJson(top, cells)) : QJsonValue(QJsonValue::Null));
    object.insert("navigationBar", navigationBarJson(navigationController()));

    const ProgressHUD::State hud = ProgressHUD::state();
    if (hud.visible) {
        QJsonObject hudObject {{"visible", true}, {"kind", ProgressHUD::kindName(hud.kind)}};
        hudObject.insert("text", hud.text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(hud.text));
        // "progress" is there only when the overlay has a progress value, so its absence differs
        // from a progress of 0.
        if (hud.progress)
            hudObject.insert("progress", *hud.progress);
        hudObject.insert("cancellable", hud.cancellable);
        object.insert("hud", hudObject);
    } else {
        object.insert("hud", QJsonObject {{"visible", false}});
    }

    UIAlertController* alert = nullptr;
    UIActivityViewController* share = nullptr;
    QJsonArray presented;
    // Goes through all presented controllers, and a later one overwrites an earlier one of the
    // same kind: with two alerts, "alert" describes the last. "presented" still lists both.
    if (UIWindow* w = window()) {
        for (UIViewController* controller : w->presentedViewControllers()) {
            if (auto* a = dynamic_cast<UIAlertController*>(controller))
                alert = a;
            else if (auto* s = dynamic_cast<UIActivityViewController*>(controller))
                share = s;
            presented.append(QJsonObject {{"class", controller->className()}, {"buttons", buttonsJson(controller->view())}});
        }
    }
    if (alert) {
        QJsonArray buttons;
        for (const auto& action : alert->actions())
            buttons.append(action->title());
        object.insert("alert", QJsonObject {{"title", alert->title()}, {"message", alert->message()}, {"buttons", buttons}});
    } else {
        object.insert("alert", QJsonValue::Null);
    }
    object.insert("share", shareJson(share));
    object.insert("player", playerState());
    object.insert("presented", presented);
    object.insert("openedURLs", QJsonArray::fromStringList(UIApplication::sharedApplication().openedURLs()));
    object.insert("console", QJsonArray::fromStringList(Console::lines()));
    QJsonObject defaults;
    const auto values = NSUserDefaults::standardUserDefaults()->dictionaryRepresentation();
    for (auto it = values.begin(); it != values.end(); ++it)
        defaults.insert(it.key(), it.value());
    object.insert("userDefaults", defaults);
    object.insert("events", UIEventLog::entries());
    // QJsonValue stores this as a number; a double holds whole milliseconds exactly up to 2^53.
    object.insert("uptime", double(UIEventLog::uptimeMsecs()));
    // Without a window this key is missing altogether, where "top" and "navigationBar" would be
    // null.
    if (UIWindow* w = window())
        object.insert("window", QJsonObject {{"width", w->width()}, {"height", w->height()}});
    return object;
}

} // namespace AutomationState
