// UITextField: a one-line text field whose delegate approves every edit.
//
// Every change the user makes — a typed character, a deletion (Backspace, Delete, word and
// line deletions), a paste, a cut, an input-method commit — is described as a range of the
// current text and its replacement string and goes to
// delegate->textFieldShouldChangeCharactersInRangeReplacementString(field, range, string)
// first; the edit is applied only when it answers true. Undo/redo and drag-and-drop are off,
// because they would change the text behind the delegate's back. setText() is the program's
// own change and asks nobody (as in UIKit).
//
// inputAccessoryView: a widget (usually a UIToolbar with a Done button) shown along the bottom
// of the screen while the field is editing (has focus), like the bar above a phone keyboard.
// One toolbar may serve several fields.
//
// Main thread only. The delegate is not owned (weak): it must outlive the field or be cleared.
// Screens whose class implements UITextFieldDelegate become the delegate of every text field in
// their layout when the layout loads.
#pragma once

#include "UIKitTypes.h"

#include <QLineEdit>
#include <QPointer>

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField* textField, NSRange range, const QString& string)
    {
        return true;
    }
    virtual void textFieldDidBeginEditing(UITextField* textField) { }
    virtual void textFieldDidEndEditing(UITextField* textField) { }
    virtual bool textFieldShouldReturn(UITextField* textField) { return true; }
};

enum UIKeyboardType { UIKeyboardTypeDefault = 0, UIKeyboardTypeNumberPad = 4 };

class UITextField : public QLineEdit {
    Q_OBJECT
public:
    explicit UITextField(QWidget* parent = nullptr);

    UITextFieldDelegate* delegate() const { return m_delegate; }
    void setDelegate(UITextFieldDelegate* delegate) { m_delegate = delegate; }

    QWidget* inputAccessoryView() const { return m_accessory; }
    // The field keeps the widget alive (it becomes a child of the field's screen).
    void setInputAccessoryView(QWidget* view);

    void setKeyboardType(UIKeyboardType type);

    // One edit through the delegate: replace `range` with `string`. Returns whether it was
    // applied. This is the single path every user edit takes.
    bool replaceCharactersThroughDelegate(NSRange range, const QString& string);
    // Pastes `string` (a paste from the clipboard, or the automation interface's paste):
    // one edit replacing the selection, or inserting at the cursor.
    bool pasteText(const QString& string);
    // Range of the selection, or the empty range at the cursor.
    NSRange selectedRange() const;

signals:
    // After an approved edit was applied.
    void editingChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showAccessory();
    void hideAccessory();
    NSRange backwardDeletionRange() const;
    NSRange forwardDeletionRange() const;

    UITextFieldDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_accessory;
};
