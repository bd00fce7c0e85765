/*
 * Sends key presses and file drops to the window as Qt events. key turns a portable key name into
 * a press and a release, with textOf supplying the text a keyboard would give; drop offers file
 * URLs with a drag-enter event and drops them only if that is accepted. The events go out through
 * sendEvent, so their handlers have finished when the reply is built.
 */
#include "AutomationInput.h"

#include "AutomationCommands.h"
#include "AutomationState.h"

#include "platform/ui/UIWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QUrl>

namespace {

// The text a key types (Space types a blank; letters and digits themselves, shifted or not).
QString textOf(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // With Ctrl, Alt or Meta the key is a shortcut, not typing, so it carries no text.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    if (key == Qt::Key_Space)
        return QStringLiteral(" ");
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QStringLiteral("\r");
    if (key == Qt::Key_Escape)
        return QStringLiteral("\x1b");
    // Qt's codes here equal the character codes: Key_A is 65, "A", which is lowered to "a" unless
    // Shift is held. toLower leaves digits as they are.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        const QChar c(key);
        return (modifiers & Qt::ShiftModifier) ? QString(c) : QString(c.toLower());
    }
    return {};
}

} // namespace

namespace AutomationInput {

QJsonObject key(const QJsonObject& command)
{
    UIWindow* window = AutomationState::window();
    if (!window)
        return AutomationCommands::failure("no window");
    const QString text = command.value("key").toString();
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // One chord only: "Ctrl+K, Ctrl+C" has a count of 2 and is refused. Testing the count first
    // keeps sequence[0] in range.
    if (text.isEmpty() || sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return AutomationCommands::failure(QStringLiteral("unknown key \"%1\"").arg(text));
    Qt::Key keyCode = sequence[0].key();
    Qt::KeyboardModifiers modifiers = sequence[0].keyboardModifiers();
    // Keypad Enter comes with the keypad modifier, as a real keypad sends it.
    if (keyCode == Qt::Key_Enter)
        modifiers |= Qt::KeypadModifier;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    const QString typed = textOf(keyCode, modifiers);
    QKeyEvent press(QEvent::KeyPress, keyCode, modifiers, typed);
    QApplication::sendEvent(target, &press);
    // The press may have closed the widget; the release goes to whatever has the focus now.
    QWidget* after = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent release(QEvent::KeyRelease, keyCode, modifiers, typed);
    QApplication::sendEvent(after, &release);
    return AutomationCommands::ok();
}

QJsonObject drop(const QJsonObject& command)
{
    UIWindow* window = AutomationState::window();
    if (!window)
        return AutomationCommands::failure("no window");
    const QJsonArray paths = command.value("paths").toArray();
    if (paths.isEmpty())
        return AutomationCommands::failure("drop needs paths");
    QList<QUrl> urls;
    for (const QJsonValue& path : paths)
        urls << QUrl::fromLocalFile(QFileInfo(path.toString()).absoluteFilePath());
    // Lives on the stack: both events only point to it, and both are handled before it goes out of
    // scope.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return AutomationCommands::failure("the window refuses the drop");
    QDropEvent dropped(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &dropped);
    // An accepted enter does not settle it: the window can still refuse the drop itself.
    if (!dropped.isAccepted())
        return AutomationCommands::failure("the window refuses the drop");
    return AutomationCommands::ok();
}

} // namespace AutomationInput
