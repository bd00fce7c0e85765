/*
 * Carries out the commands that act at once by driving the window's widgets. find turns a name
 * into a callable from one table, wrapping those marked true so that they are refused if the
 * progress overlay is up at the moment of the call. The handlers look up their target through
 * AutomationState, send it clicks, keys or calls, and build their reply with ok or failure. The
 * library and player commands depend on two hooks held here, which may be unset.
 */
#include "AutomationCommands.h"

#include "AutomationInput.h"
#include "AutomationState.h"
#include "AutomationTexts.h"

#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>

#include <map>

namespace {

std::function<QJsonArray()> g_library;
std::function<bool()> g_closePlayer;

// Gives the name a tap target is matched against: the button's "action" property if it is set,
// even to an empty string, else its object name.
QString actionOf(QAbstractButton* button)
{
    const QVariant property = button->property("action");
    return property.isValid() ? property.toString() : button->objectName();
}

// Where a person could tap now: the topmost presented controller if there is one, else the
// navigation bar and the top screen.
std::vector<QWidget*> tappableRoots()
{
    if (UIViewController* presented = AutomationState::topPresented())
        return {presented->view()};
    // The order matters: tap clicks the first match, so a bar button wins over a button of the
    // same name on the screen.
    std::vector<QWidget*> roots;
    if (UINavigationController* navigation = AutomationState::navigationController())
        if (!navigation->isNavigationBarHidden())
            roots.push_back(navigation->navigationBar());
    if (UIViewController* top = AutomationState::topScreen())
        roots.push_back(top->view());
    return roots;
}

QJsonObject tap(const QJsonObject& command)
{
    const QString target = command.value("target").toString();
    if (target.isEmpty())
        return AutomationCommands::failure("tap needs a target");
    // A disabled match is only remembered, because an enabled button with the same name may
    // follow; it decides just the error text.
    QAbstractButton* disabled = nullptr;
    for (QWidget* root : tappableRoots()) {
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
            if (actionOf(button) != target || !button->isVisible())
                continue;
            if (!button->isEnabled()) {
                disabled = button;
                continue;
            }
            // Returns straight after the click, which may close the screen and delete the widgets
            // being looped over.
            button->click();
            return AutomationCommands::ok();
        }
    }
    if (disabled)
        return AutomationCommands::failure(QStringLiteral("%1 is disabled").arg(target));
    return AutomationCommands::failure(QStringLiteral("no visible button %1").arg(target));
}

// Finds the named outlet of the top screen as a visible T, or returns null with the reason in
// *error. A presented controller covers the screen, so its outlets are then out of reach.
template <class T>
T* outletOfTopScreen(const QString& name, QString* error)
{
    if (AutomationState::topPresented()) {
        *error = QStringLiteral("the screen is covered by %1").arg(AutomationState::topPresented()->className());
        return nullptr;
    }
    UIViewController* top = AutomationState::topScreen();
    if (!top) {
        *error = QStringLiteral("no screen");
        return nullptr;
    }
    for (OutletBase* outlet : top->outlets()) {
        if (outlet->name() != name)
            continue;
        T* widget = qobject_cast<T*>(outlet->widget());
        if (!widget)
            *error = QStringLiteral("outlet %1 is not a %2").arg(name, QLatin1String(T::staticMetaObject.className()));
        else if (!widget->isVisible())
            *error = QStringLiteral("%1 is not visible").arg(name);
        // The first outlet with the name settles the answer. A null widget fails the cast and so
        // is reported as the wrong type.
        return widget && widget->isVisible() ? widget : nullptr;
    }
    *error = QStringLiteral("%1 has no outlet %2").arg(top->className(), name);
    return nullptr;
}

// Takes a position in the widget's own coordinates. The release carries NoButton because a mouse
// event states the buttons still held after it.
void sendClick(QWidget* widget, QPoint position)
{
    const QPointF local(position);
    const QPointF global(widget->mapToGlobal(position));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QJsonObject select(const QJsonObject& command)
{
    QString error;
    UICollectionView* grid = outletOfTopScreen<UICollectionView>(command.value("target").toString(), &error);
    if (!grid)
        return AutomationCommands::failure(error);
    if (!command.value("item").isDouble())
        return AutomationCommands::failure("select needs an item number");
    // Numbers that are not whole, such as 2.5, become -1 here and are refused as out of range.
    const int item = command.value("item").toInt(-1);
    const int count = grid->numberOfItemsInSection(0);
    if (item < 0 || item >= count)
        return AutomationCommands::failure(QStringLiteral("item %1 is out of range (the grid has %2)").arg(item).arg(count));
    // The rect is asked for just before the click: its centre is used as a point inside
    // tapTarget().
    const QRect rect = grid->revealItem(item);
    sendClick(grid->tapTarget(), rect.center());
    return AutomationCommands::ok();
}

// Shared first step of type, backspace and paste: it checks that the field can be edited and gives
// it the focus before any key or text is sent.
UITextField* editableField(const QJsonObject& command, QString* error)
{
    UITextField* field = outletOfTopScreen<UITextField>(command.value("target").toString(), error);
    if (!field)
        return nullptr;
    if (!field->isEnabled() || field->isReadOnly()) {
        *error = QStringLiteral("%1 cannot be edited").arg(field->objectName());
        return nullptr;
    }
    // A tap on the field starts editing.
    field->setFocus(Qt::MouseFocusReason);
    return field;
}

void sendKey(QWidget* widget, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// For these characters Qt's key code equals the upper-case character code: "a" becomes "A", 65,
// which is Qt::Key_A. Others, surrogate pairs included, give 0 and are carried by the event's text
// alone.
int keyFor(const QString& character)
{
    if (character.size() != 1)
        return 0;
    const QChar c = character.at(0).toUpper();
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ')
        return c.unicode();
    return 0;
}

QJsonObject type(const QJsonObject& command)
{
    QString error;
    UITextField* field = editableField(command, &error);
    if (!field)
        return AutomationCommands::failure(error);
    const QString text = command.value("text").toString();
    // One character (one code point) at a time, each at the end of the field.
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate takes the next unit with it: "a" followed by a character stored as a
        // surrogate pair has size 3 and is sent in steps of 1 and 2.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString character = text.mid(i, length);
        // Done before each key, since handling the last one may have moved the cursor; false also
        // drops a selection, which the key would otherwise replace.
        field->end(false);
        sendKey(field, keyFor(character), character);
        i += length;
    }
    // The reply holds the field's text as it is now, which can differ from what was sent, for
    // instance when a digits-only field refuses a letter.
    return AutomationCommands::ok({{"text", field->text()}});
}

QJsonObject backspace(const QJsonObject& command)
{
    QString error;
    UITextField* field = editableField(command, &error);
    if (!field)
        return AutomationCommands::failure(error);
    // One by default; zero or a negative count deletes nothing and still replies with the text.
    const int count = command.value("count").toInt(1);
    for (int i = 0; i < count; ++i) {
        field->end(false);
        sendKey(field, Qt::Key_Backspace, QString());
    }
    return AutomationCommands::ok({{"text", field->text()}});
}

QJsonObject paste(const QJsonObject& command)
{
    QString error;
    UITextField* field = editableField(command, &error);
    if (!field)
        return AutomationCommands::failure(error);
    // Puts the pasted text after the existing text instead of over a selection.
    field->end(false);
    field->pasteText(command.value("text").toString());
    return AutomationCommands::ok({{"text", field->text()}});
}

QJsonObject alert(const QJsonObject& command)
{
    UIAlertController* alertController = AutomationState::alertOnScreen();
    if (!alertController)
        return AutomationCommands::failure("no alert on screen");
    const QString title = command.value("button").toString();
    if (!alertController->pressButtonWithTitle(title))
        return AutomationCommands::failure(QStringLiteral("the alert has no button %1").arg(title));
    return AutomationCommands::ok();
}

QJsonObject share(const QJsonObject& command)
{
    UIActivityViewController* sheet = AutomationState::shareSheetOnScreen();
    if (!sheet)
        return AutomationCommands::failure("no share sheet on screen");
    const QString activity = command.value("activity").toString();
    const QString folder = command.value("folder").toString();
    if (!sheet->performActivity(activity, folder))
        return AutomationCommands::failure(QStringLiteral("the share sheet has no activity %1").arg(activity));
    return AutomationCommands::ok();
}

QJsonObject player(const QJsonObject& command)
{
    if (command.value("action").toString() != QLatin1String("close"))
        return AutomationCommands::failure("player supports the action \"close\"");
    // The first test keeps an unset hook from being called, which would throw. An unset hook and
    // one that returns false give the same reply.
    if (!g_closePlayer || !g_closePlayer())
        return AutomationCommands::failure("no player on screen");
    return AutomationCommands::ok();
}

// The overlay's own Cancel button: the one touch the overlay lets through.
QJsonObject hud(const QJsonObject& command)
{
    if (command.value("action").toString() != QLatin1String("cancel"))
        return AutomationCommands::failure("hud supports the action \"cancel\"");
    if (!ProgressHUD::isVisible() || !ProgressHUD::state().cancellable)
        return AutomationCommands::failure("not cancellable");
    // Through the button a person taps when the overlay is drawn; without a window, the same
    // call the button makes.
    UIWindow* window = AutomationState::window();
    // Null when there is no window or the window has no such button; both lead to the direct
    // cancel call.
    auto* button = window ? window->findChild<QAbstractButton*>(QStringLiteral("hudCancel")) : nullptr;
    if (button && button->isVisible())
        button->click();
    else
        ProgressHUD::cancel();
    return AutomationCommands::ok();
}

QJsonObject state(const QJsonObject& command)
{
    AutomationState::CellRange range {0, 59};
    const QJsonArray cells = command.value("cells").toArray();
    // Only an array of exactly two entries replaces the default range: [10, 20] is passed on as 10
    // and 20, while [10] keeps 0 and 59.
    if (cells.size() == 2)
        range = {cells.at(0).toInt(0), cells.at(1).toInt(59)};
    return AutomationCommands::ok({{"state", AutomationState::state(range)}});
}

QJsonObject screenshot(const QJsonObject& command)
{
    const QString path = command.value("path").toString();
    if (path.isEmpty())
        return AutomationCommands::failure("screenshot needs a path");
    UIWindow* window = AutomationState::window();
    if (!window)
        return AutomationCommands::failure("no window");
    // Saving does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // grab paints the window into a pixmap, so other windows in front of it do not show. The
    // format is PNG whatever the file's suffix.
    if (!window->grab().save(path, "PNG"))
        return AutomationCommands::failure(QStringLiteral("could not write %1").arg(path));
    return AutomationCommands::ok({{"path", QFileInfo(path).absoluteFilePath()}});
}

QJsonObject texts(const QJsonObject&)
{
    UIWindow* window = AutomationState::window();
    if (!window)
        return AutomationCommands::failure("no window");
    return AutomationCommands::ok({{"texts", AutomationTexts::texts(window)}});
}

QJsonObject library(const QJsonObject&)
{
    return AutomationCommands::ok({{"assets", g_library ? g_library() : QJsonArray()}});
}

// At four bytes a pixel, 8192 x 8192 already takes 256 MiB.
constexpr int kMaxWindowSide = 8192;

QJsonObject resize(const QJsonObject& command)
{
    UIWindow* window = AutomationState::window();
    // A missing or fractional side reads as 0, which is refused when the window has a minimum
    // above 0.
    const int width = command.value("width").toInt(0);
    const int height = command.value("height").toInt(0);
    if (!window || width < window->minimumWidth() || height < window->minimumHeight())
        return AutomationCommands::failure(QStringLiteral("the window can be no smaller than %1 x %2").arg(window ? window->minimumWidth() : 0).arg(window ? window->minimumHeight() : 0));
    // The window is painted into one image of its size: a huge one cannot be allocated, and Qt
    // then paints into nothing and crashes.
    if (width > kMaxWindowSide || height > kMaxWindowSide)
        return AutomationCommands::failure(QStringLiteral("the window can be no larger than %1 x %1").arg(kMaxWindowSide));
    window->resize(width, height);
    return AutomationCommands::ok();
}

// Commands that touch the screen; the progress overlay blocks them.
QJsonObject unlessBlocked(QJsonObject (*command)(const QJsonObject&), const QJsonObject& arguments)
{
    if (ProgressHUD::isVisible())
        return AutomationCommands::failure("blocked");
    return command(arguments);
}

} // namespace

namespace AutomationCommands {

QJsonObject ok(QJsonObject fields)
{
    fields.insert("ok", true);
    return fields;
}

QJsonObject failure(const QString& error)
{
    return {{"ok", false}, {"error", error}};
}

std::function<QJsonObject(const QJsonObject&)> find(const QString& name)
{
    using Command = QJsonObject (*)(const QJsonObject&);
    // The flag says whether the overlay blocks the command. It must stay false for hud, which
    // works only while the overlay is visible and would otherwise be refused whenever it could
    // act. The map is built on the first call and kept.
    static const std::map<QString, std::pair<Command, bool>> commands = {
        {"state", {state, false}},
        {"tap", {tap, true}},
        {"select", {select, true}},
        {"type", {type, true}},
        {"backspace", {backspace, true}},
        {"paste", {paste, true}},
        {"alert", {alert, true}},
        {"share", {share, true}},
        {"player", {player, true}},
        {"hud", {hud, false}},
        {"screenshot", {screenshot, false}},
        {"library", {library, false}},
        {"texts", {texts, false}},
        {"resize", {resize, false}},
        // Keys reach the window even under the progress overlay (Escape cancels it there).
        {"key", {AutomationInput::key, false}},
        {"drop", {AutomationInput::drop, true}},
    };
    auto it = commands.find(name);
    if (it == commands.end())
        return nullptr;
    // Plain variables, not a structured binding: clang 14 (the fuzz build) cannot capture one.
    const auto command = it->second.first;
    if (it->second.second)
        return [command](const QJsonObject& arguments) { return unlessBlocked(command, arguments); };
    return command;
}

void setLibraryProvider(std::function<QJsonArray()> provider)
{
    // Replaces the earlier provider; an empty function brings back the empty list.
    g_library = std::move(provider);
}

void setPlayerCloser(std::function<bool()> close)
{
    g_closePlayer = std::move(close);
}

} // namespace AutomationCommands
