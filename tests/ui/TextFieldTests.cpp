// Text fields ask their delegate before every edit — typing, deleting, pasting, cutting — with
// the right range and replacement, and apply the edit only when it answers yes.
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace {

// Drives text fields with key events and checks the question each edit puts to the delegate, and
// the text that results. For each row of the table the test fills the field, places the cursor or
// selection, sends one edit, and compares the recorded range and replacement with the expected
// ones. The range refers to the text before the edit, and the delegate's answer decides whether
// the text changes. Further tests cover an empty field, undo, a delegate that writes to a second
// field, and the toolbar shown while a field has focus.
struct Asked {
    NSRange range;
    QString string;
};

class RecordingDelegate : public UITextFieldDelegate {
public:
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField*, NSRange range, const QString& string) override
    {
        // Recorded before answering, so a refused edit leaves a trace too.
        asked.push_back({range, string});
        return answer;
    }
    std::vector<Asked> asked;
    bool answer = true;
};

enum class Edit { Type, Backspace, Delete, Paste, Cut, DeleteWordBackward };

// One edit and its outcome. In "typeOverSelection" the text is "1234" with 2 characters selected
// from index 1; typing "9" asks about range {1, 2} with "9" and leaves "194". A plain insertion
// has a range of length 0, and a deletion has an empty replacement.
struct EditCase {
    const char* name;
    const char* text;
    int selectionStart; // cursor position when selectionLength is 0
    int selectionLength;
    Edit edit;
    const char* argument; // typed or pasted text
    bool answer;
    NSRange expectedRange;
    const char* expectedString;
    const char* expectedText;
};

// sendEvent delivers straight to the widget and returns once it is handled, so the field needs no
// focus and the caller can check the result at once.
void send(QWidget* widget, int key, Qt::KeyboardModifiers modifiers, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

class TextFieldEdit : public ::testing::TestWithParam<EditCase> { };

} // namespace

TEST_P(TextFieldEdit, AsksTheDelegateWithTheEditAndObeysIt)
{
    const EditCase& c = GetParam();
    UITextField field;
    RecordingDelegate delegate;
    delegate.answer = c.answer;
    // Filled before the delegate is attached, so this set-up cannot add a question to the record.
    field.setText(c.text);
    field.setDelegate(&delegate);
    // A row with no selection gives only a cursor position, which is set by a call of its own.
    if (c.selectionLength > 0)
        field.setSelection(c.selectionStart, c.selectionLength);
    else
        field.setCursorPosition(c.selectionStart);

    switch (c.edit) {
    case Edit::Type:
        // Key 0 names no key; the character to insert travels in the event's text.
        send(&field, 0, Qt::NoModifier, c.argument);
        break;
    case Edit::Backspace:
        send(&field, Qt::Key_Backspace, Qt::NoModifier);
        break;
    case Edit::Delete:
        send(&field, Qt::Key_Delete, Qt::NoModifier);
        break;
    case Edit::Paste:
        // The paste takes its text from the application's clipboard, so it has to be filled before
        // the key is sent.
        QApplication::clipboard()->setText(c.argument);
        send(&field, Qt::Key_V, Qt::ControlModifier);
        break;
    case Edit::Cut:
        send(&field, Qt::Key_X, Qt::ControlModifier);
        break;
    case Edit::DeleteWordBackward:
        send(&field, Qt::Key_Backspace, Qt::ControlModifier);
        break;
    }

    // One edit must ask exactly once, even when it pastes several characters. The assertion also
    // guards the indexing below.
    ASSERT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(delegate.asked[0].range.location, c.expectedRange.location);
    EXPECT_EQ(delegate.asked[0].range.length, c.expectedRange.length);
    EXPECT_EQ(delegate.asked[0].string, QString(c.expectedString));
    EXPECT_EQ(field.text(), QString(c.expectedText));
}

// Deletions show how the range follows the cursor: Backspace at position 3 of "123" asks about {2,
// 1}, the character before it, while Delete at position 0 asks about {0, 1}, the one after.
// Deleting a word back from the end of "ab cd" asks about {3, 2} and keeps the space. Refused rows
// expect the starting text again. The names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Edits, TextFieldEdit,
    ::testing::Values(
        EditCase {"typeAtEnd", "12", 2, 0, Edit::Type, "3", true, {2, 0}, "3", "123"},
        EditCase {"typeInMiddle", "13", 1, 0, Edit::Type, "2", true, {1, 0}, "2", "123"},
        EditCase {"typeRefused", "12", 2, 0, Edit::Type, "a", false, {2, 0}, "a", "12"},
        EditCase {"typeOverSelection", "1234", 1, 2, Edit::Type, "9", true, {1, 2}, "9", "194"},
        EditCase {"backspaceAtEnd", "123", 3, 0, Edit::Backspace, "", true, {2, 1}, "", "12"},
        EditCase {"backspaceRefused", "123", 3, 0, Edit::Backspace, "", false, {2, 1}, "", "123"},
        EditCase {"backspaceSelection", "1234", 0, 2, Edit::Backspace, "", true, {0, 2}, "", "34"},
        EditCase {"deleteForward", "123", 0, 0, Edit::Delete, "", true, {0, 1}, "", "23"},
        EditCase {"paste", "1", 1, 0, Edit::Paste, "23", true, {1, 0}, "23", "123"},
        EditCase {"pasteRefused", "1", 1, 0, Edit::Paste, "2x", false, {1, 0}, "2x", "1"},
        EditCase {"cutSelection", "1234", 1, 2, Edit::Cut, "", true, {1, 2}, "", "14"},
        EditCase {"deleteWordBackward", "ab cd", 5, 0, Edit::DeleteWordBackward, "", true, {3, 2}, "", "ab "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextField, BackspaceInAnEmptyFieldAsksNothing)
{
    UITextField field;
    RecordingDelegate delegate;
    field.setDelegate(&delegate);
    // With the cursor at 0 and no selection there is nothing to remove, hence no question.
    send(&field, Qt::Key_Backspace, Qt::NoModifier);
    EXPECT_TRUE(delegate.asked.empty());
    EXPECT_EQ(field.text(), "");
}

TEST(TextField, UndoCannotChangeTheTextBehindTheDelegate)
{
    UITextField field;
    RecordingDelegate delegate;
    field.setDelegate(&delegate);
    send(&field, 0, Qt::NoModifier, "7");
    ASSERT_EQ(field.text(), "7");
    send(&field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field.text(), "7");
    // The one question is from typing "7"; the undo key neither asked nor changed anything.
    EXPECT_EQ(delegate.asked.size(), 1u);
}

TEST(TextField, DelegateMayChangeAnotherFieldWhileApproving)
{
    // The fill-in pattern of the resize screens: typing in one field rewrites the other.
    UITextField width, height;
    class FillIn : public UITextFieldDelegate {
    public:
        UITextField* other = nullptr;
        bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField* field, NSRange, const QString& string) override
        {
            // The edit is not applied yet, so the coming text is put together from the old text
            // and the typed string. That holds for typing at the end, as here: "1" gives 1 / 2 =
            // 0, then "1" + "0" gives 10 / 2 = 5. The other field has no delegate, so writing to
            // it asks nothing back.
            other->setText(QString::number((field->text() + string).toInt() / 2));
            return true;
        }
    } delegate;
    delegate.other = &height;
    width.setDelegate(&delegate);
    send(&width, 0, Qt::NoModifier, "1");
    send(&width, 0, Qt::NoModifier, "0");
    EXPECT_EQ(width.text(), "10");
    EXPECT_EQ(height.text(), "5");
}

TEST(TextField, KeyboardToolbarShowsWhileEditingAndDoneEndsEditing)
{
    auto screen = std::make_shared<UIViewController>();
    WindowFixture fixture(screen);
    auto* field = new UITextField(screen->view());
    field->setGeometry(10, 10, 200, 30);
    field->show();
    auto* toolbar = new UIToolbar(QRectF(0, 0, 390, 50));
    int done = 0;
    toolbar->setItems({UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemFlexibleSpace),
        UIBarButtonItem::itemWithHandler("Done", "doneButtonAction", [&] {
            ++done;
            screen->view()->endEditing(false);
        })});
    toolbar->sizeToFit();
    field->setInputAccessoryView(toolbar);
    // Attaching the toolbar does not show it; it appears when the field gets focus.
    EXPECT_FALSE(toolbar->isVisible());

    // Qt gives keyboard focus only within the active window, and activation may take some turns of
    // the event loop, hence the wait below.
    fixture.window->activateWindow();
    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }, 5));
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->parentWidget(), screen->view());
    // Both sides are in the screen view's coordinates, because the toolbar is now its child.
    EXPECT_EQ(toolbar->geometry().bottom(), screen->view()->rect().bottom());

    // The button carries the item's action name as its object name, which is how it is found here.
    auto* doneButton = toolbar->findChild<QAbstractButton*>("doneButtonAction");
    ASSERT_NE(doneButton, nullptr);
    // The click runs the handler, which ends editing in the screen's view; the field then loses
    // focus and the toolbar hides, all before click() returns.
    doneButton->click();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(toolbar->isVisible());
}
