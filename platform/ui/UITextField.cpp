/*
 * Replaces QLineEdit's own text editing with range edits that a delegate can refuse. Key presses,
 * input-method commits and menu commands are each reduced to a range and a replacement string, and
 * replaceCharactersThroughDelegate() asks the delegate, rewrites the text and emits
 * editingChanged(). Keys that change no text fall through to QLineEdit. Focus changes drive the
 * accessory bar: it is shown on the screen's root view with extra bottom margin, and the margin is
 * put back when focus leaves.
 */
#include "UITextField.h"

#include "UIView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>

UITextField::UITextField(QWidget* parent)
    : QLineEdit(parent)
{
    setDragEnabled(false);
    setAcceptDrops(false);
}

void UITextField::setKeyboardType(UIKeyboardType type)
{
    setInputMethodHints(type == UIKeyboardTypeNumberPad ? Qt::ImhDigitsOnly : Qt::ImhNone);
}

void UITextField::setInputAccessoryView(QWidget* view)
{
    // A bar being swapped out while on screen is hidden first, which gives the host its original
    // bottom margin back before the new bar adds its own height.
    if (m_accessory && m_accessory != view && m_accessory->isVisible() && hasFocus())
        hideAccessory();
    m_accessory = view;
    // m_accessory is a QPointer and owns nothing, so a bar without a parent gets the field as its
    // owner until showAccessory() moves it to the screen.
    if (view && !view->parentWidget())
        view->setParent(this);
    if (view && hasFocus())
        showAccessory();
}

NSRange UITextField::selectedRange() const
{
    if (hasSelectedText())
        return {selectionStart(), selectedText().size()};
    return {cursorPosition(), 0};
}

bool UITextField::replaceCharactersThroughDelegate(NSRange range, const QString& string)
{
    const QString current = text();
    // The location is clamped first because the limit for the length depends on it: in a text of 5
    // characters, {3, 9} becomes {3, 2}.
    range.location = std::clamp<qsizetype>(range.location, 0, current.size());
    range.length = std::clamp<qsizetype>(range.length, 0, current.size() - range.location);
    // An edit that removes and inserts nothing, such as Backspace at the start of the text, ends
    // here without asking the delegate or emitting a signal.
    if (range.length == 0 && string.isEmpty())
        return false;
    if (m_delegate && !m_delegate->textFieldShouldChangeCharactersInRangeReplacementString(this, range, string))
        return false;
    // The delegate may have changed this field's text; the edit applies to what is there now,
    // as UIKit applies it after the delegate returns.
    QString updated = text();
    // Clamped again against the new text: if the range was {4, 1} and the delegate has cut the
    // text to 2 characters, the location becomes 2 and the length 0, so the string is appended.
    const qsizetype location = std::min(range.location, updated.size());
    const qsizetype length = std::min(range.length, updated.size() - location);
    updated.replace(location, length, string);
    setText(updated);
    // setText() leaves the cursor at the end, so it is put back just after the inserted string;
    // otherwise typing in the middle of the text would jump to the end.
    setCursorPosition(int(location + string.size()));
    emit editingChanged();
    return true;
}

bool UITextField::pasteText(const QString& string)
{
    if (string.isEmpty())
        return false;
    return replaceCharactersThroughDelegate(selectedRange(), string);
}

NSRange UITextField::backwardDeletionRange() const
{
    if (hasSelectedText())
        return selectedRange();
    const int cursor = cursorPosition();
    if (cursor <= 0)
        return {cursor, 0};
    const QString t = text();
    // Characters outside the 16-bit range take two QChars. With the cursor at 2 after a single
    // emoji the range is {0, 2}; removing one unit would leave half a pair behind.
    const int length = (cursor >= 2 && t.at(cursor - 1).isLowSurrogate() && t.at(cursor - 2).isHighSurrogate()) ? 2 : 1;
    return {cursor - length, length};
}

NSRange UITextField::forwardDeletionRange() const
{
    if (hasSelectedText())
        return selectedRange();
    const int cursor = cursorPosition();
    const QString t = text();
    if (cursor >= t.size())
        return {cursor, 0};
    // The same pair check looking ahead. At the end of the text the empty range returned above
    // makes the edit a no-op.
    const int length = (cursor + 1 < t.size() && t.at(cursor).isHighSurrogate() && t.at(cursor + 1).isLowSurrogate()) ? 2 : 1;
    return {cursor, length};
}

void UITextField::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteText(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        if (hasSelectedText()) {
            const QString selection = selectedText();
            // The selection was copied beforehand because the edit removes it, and the clipboard
            // is written after approval, so a refused cut leaves the clipboard as it was.
            if (replaceCharactersThroughDelegate(selectedRange(), QString()))
                QApplication::clipboard()->setText(selection);
        }
        event->accept();
        return;
    }
    // Swallowed here so that QLineEdit does not run its own undo or redo.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    const int cursor = cursorPosition();
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelectedText()) {
            replaceCharactersThroughDelegate(selectedRange(), QString());
        } else {
            // Skips spaces to the left, then the word before them. In "one two" followed by two
            // spaces, with the cursor at 9, start goes to 7 and then to 4, so {4, 5} is removed.
            int start = cursor;
            const QString t = text();
            while (start > 0 && t.at(start - 1).isSpace())
                --start;
            while (start > 0 && !t.at(start - 1).isSpace())
                --start;
            replaceCharactersThroughDelegate({start, cursor - start}, QString());
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (hasSelectedText()) {
            replaceCharactersThroughDelegate(selectedRange(), QString());
        } else {
            // Mirror of the above: from cursor 3 in "one two", end passes the space to 4 and the
            // word to 7, so {3, 4} is removed.
            int end = cursor;
            const QString t = text();
            while (end < t.size() && t.at(end).isSpace())
                ++end;
            while (end < t.size() && !t.at(end).isSpace())
                ++end;
            replaceCharactersThroughDelegate({cursor, end - cursor}, QString());
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::DeleteEndOfLine)) {
        replaceCharactersThroughDelegate({cursor, text().size() - cursor}, QString());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        replaceCharactersThroughDelegate(backwardDeletionRange(), QString());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        replaceCharactersThroughDelegate(forwardDeletionRange(), QString());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_delegate)
            m_delegate->textFieldShouldReturn(this);
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    // One half of a surrogate pair does not count as printable by itself, so surrogates are let in
    // separately; without that, emoji could not be typed. Control characters such as Escape fail
    // the test and go on to QLineEdit.
    const bool printable = !typed.isEmpty() && std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
    if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        replaceCharactersThroughDelegate(selectedRange(), typed);
        event->accept();
        return;
    }
    // Cursor movement, selection, copy: the line edit's own handling changes no text.
    QLineEdit::keyPressEvent(event);
}

void UITextField::inputMethodEvent(QInputMethodEvent* event)
{
    NSRange range = selectedRange();
    // replacementStart() is relative to the cursor: with the cursor at 5, a start of -2 and a
    // length of 2 give {3, 2}. A selection takes precedence over this range.
    if (event->replacementLength() > 0 && !hasSelectedText())
        range = {cursorPosition() + event->replacementStart(), event->replacementLength()};
    if (!event->commitString().isEmpty() || range.length > 0)
        replaceCharactersThroughDelegate(range, event->commitString());
    event->accept();
}

void UITextField::contextMenuEvent(QContextMenuEvent* event)
{
    // A non-blocking menu whose edits go through the delegate.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed. Its
    // actions read the selection and clipboard when chosen, not when the menu opens.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* cut = menu->addAction(tr("Cut"), this, [this] {
        const QString selection = selectedText();
        if (replaceCharactersThroughDelegate(selectedRange(), QString()))
            QApplication::clipboard()->setText(selection);
    });
    cut->setEnabled(hasSelectedText() && !isReadOnly());
    QAction* copyAction = menu->addAction(tr("Copy"), this, [this] { QApplication::clipboard()->setText(selectedText()); });
    copyAction->setEnabled(hasSelectedText());
    QAction* paste = menu->addAction(tr("Paste"), this, [this] { pasteText(QApplication::clipboard()->text()); });
    paste->setEnabled(!isReadOnly() && !QApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    menu->addAction(tr("Select All"), this, &QLineEdit::selectAll);
    menu->popup(event->globalPos());
    event->accept();
}

void UITextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The bar is placed before the delegate is told, so textFieldDidBeginEditing() runs with the
    // bar in position.
    showAccessory();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(this);
}

void UITextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    hideAccessory();
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(this);
}

void UITextField::showAccessory()
{
    if (!m_accessory)
        return;
    // The host is the root view of the screen this field belongs to, so the toolbar lives and
    // dies with that screen.
    QWidget* host = nullptr;
    for (QWidget* w = parentWidget(); w && !host; w = w->parentWidget())
        if (qobject_cast<UIView*>(w) && w->property("tessScreenRoot").toBool())
            host = w;
    if (!host)
        host = window();
    // A bar shared by several fields may still sit on another screen. Changing the parent hides a
    // widget, which is one reason show() must come after this.
    if (m_accessory->parentWidget() != host)
        m_accessory->setParent(host);
    // The bar is at least 44 high: a height of 30 becomes 44, while 50 stays 50.
    const int height = std::max(44, m_accessory->height());
    m_accessory->setGeometry(0, host->height() - height, host->width(), height);
    m_accessory->raise();
    m_accessory->show();
    // The screen's content moves up above the bar, as above a phone's keyboard: the bar never
    // covers the screen's last lines.
    if (QLayout* layout = host->layout()) {
        // The original margin is stored on the host once, and later calls compute from it. With a
        // margin of 10 and a bar of 44 the result is 54 however often the bar is shown; adding to
        // the current margin would make it grow each time.
        if (!host->property("tessBottomMargin").isValid())
            host->setProperty("tessBottomMargin", layout->contentsMargins().bottom());
        QMargins margins = layout->contentsMargins();
        margins.setBottom(host->property("tessBottomMargin").toInt() + height);
        layout->setContentsMargins(margins);
    }
}

void UITextField::hideAccessory()
{
    if (!m_accessory)
        return;
    m_accessory->hide();
    QWidget* host = m_accessory->parentWidget();
    // The stored property stays on the host after the margin is restored, so the next
    // showAccessory() starts from the same original value.
    if (QLayout* layout = host ? host->layout() : nullptr; layout && host->property("tessBottomMargin").isValid()) {
        QMargins margins = layout->contentsMargins();
        margins.setBottom(host->property("tessBottomMargin").toInt());
        layout->setContentsMargins(margins);
    }
}
