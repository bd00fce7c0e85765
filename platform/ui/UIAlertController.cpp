/*
 * Collects a title, a message and actions, draws them as a centred panel over the window, and lets
 * the alert be answered at most once. Actions should be added before the view is loaded, because
 * loadView builds one button for each action it finds and later ones get none. Clicks, the lookup
 * by title and the default and cancel shortcuts all end in press(), which sets m_answered, starts
 * the dismissal and then runs the chosen handler. AlertOverlay computes the panel's geometry again
 * on every resize, so loadView itself needs no window size.
 */
#include "UIAlertController.h"

#include "LabelTruncation.h"
#include "OverlayView.h"
#include "UIFont.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>
#include <QVBoxLayout>

std::shared_ptr<UIAlertAction> UIAlertAction::actionWithTitleStyleHandler(const QString& title, UIAlertActionStyle style, Handler handler)
{
    auto action = std::make_shared<UIAlertAction>();
    action->m_title = title;
    action->m_style = style;
    action->m_handler = std::move(handler);
    return action;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitleMessagePreferredStyle(const QString& title, const QString& message, UIAlertControllerStyle style)
{
    auto alert = std::make_shared<UIAlertController>();
    alert->setTitle(title);
    alert->m_message = message;
    alert->m_style = style;
    return alert;
}

// Null actions are dropped here, which lets every loop over m_actions dereference without a check.
// The order of adding matters: it sets the button order and decides which action the default and
// cancel shortcuts choose.
void UIAlertController::addAction(UIAlertActionPtr action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

bool UIAlertController::pressButtonWithTitle(const QString& title)
{
    // The first exact match wins, so with two equal titles the second cannot be reached this way.
    for (const auto& action : m_actions)
        if (action->title() == title) {
            if (m_answered)
                return false;
            press(action);
            return true;
        }
    return false;
}

// A single action wins whatever its style. Otherwise the search runs from the back: OK, Delete,
// Cancel gives Delete. The result is null with no actions, or with several that are all of the
// cancel style.
UIAlertAction* UIAlertController::defaultAction() const
{
    if (m_actions.size() == 1)
        return m_actions.front().get();
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it)
        if ((*it)->style() != UIAlertActionStyleCancel)
            return it->get();
    return nullptr;
}

UIAlertAction* UIAlertController::cancelAction() const
{
    for (const auto& action : m_actions)
        if (action->style() == UIAlertActionStyleCancel)
            return action.get();
    return m_actions.empty() ? nullptr : m_actions.front().get();
}

// Finds the shared pointer that matches the raw one by identity, since press() takes a shared
// pointer. A null choice, meaning there was nothing to pick, gives false.
bool UIAlertController::pressChosen(const UIAlertAction* chosen)
{
    if (m_answered || !chosen)
        return false;
    for (const auto& action : m_actions)
        if (action.get() == chosen) {
            press(action);
            return true;
        }
    return false;
}

bool UIAlertController::pressDefaultAction()
{
    return pressChosen(defaultAction());
}

bool UIAlertController::pressCancelAction()
{
    return pressChosen(cancelAction());
}

void UIAlertController::viewDidAppear(bool)
{
    // The default button takes the keyboard focus, so Tab walks the buttons from there.
    const UIAlertAction* chosen = defaultAction();
    // m_buttons is parallel to m_actions but is filled only by loadView, so an action added later
    // has no entry. The QPointer turns null if its button has been deleted.
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        if (m_actions[i].get() == chosen)
            if (i < m_buttons.size() && m_buttons[i])
                m_buttons[i]->setFocus(Qt::OtherFocusReason);
}

void UIAlertController::press(const UIAlertActionPtr& action)
{
    // Button clicks come straight here without the callers' checks, so the test is needed in this
    // method too.
    if (m_answered)
        return;
    // Set before the dismissal, so a second press arriving during it or from inside the handler
    // returns at once.
    m_answered = true;
    // Keep this alert alive through its own dismissal and the handler.
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    // On the title and shortcut paths, action is a reference into m_actions, so it stays valid
    // past this call only because self holds the alert.
    dismissViewControllerAnimated(true);
    if (action->handler())
        action->handler()(*action);
}

namespace {

// The widest the panel gets. loadView also derives the message's text width from it.
constexpr int kPanelWidth = 270;
constexpr int kWindowMargin = 24;

// The alert's root: dims the window and keeps the panel centred, as tall as its title, message
// and buttons need; past the window's height (less a margin) the title and message scroll and
// the buttons stay in view.
class AlertOverlay final : public OverlayView {
public:
    AlertOverlay(QFrame* panel, QScrollArea* texts, QWidget* buttons)
        : OverlayView(0.4)
        , m_panel(panel)
        , m_texts(texts)
        , m_buttons(buttons)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        OverlayView::resizeEvent(event);
        // The margin is kept on both sides: a window 300 wide gives 300 - 48 = 252, while one 800
        // wide gives the full 270.
        const int panelWidth = std::min(kPanelWidth, std::max(0, width() - 2 * kWindowMargin));
        QWidget* content = m_texts->widget();
        const int textHeight = heightAt(content->layout(), panelWidth);
        const int buttonsHeight = heightAt(m_buttons->layout(), panelWidth);
        // The buttons get their height first and the text takes what is left. With a height of 400
        // and buttons of 84, room is 400 - 48 - 84 = 268; a text of 300 is cut to 268 and scrolls,
        // and the panel of 352 starts at 24.
        const int room = std::max(0, height() - 2 * kWindowMargin - buttonsHeight);
        const int shownText = std::min(textHeight, room);
        m_texts->setFixedHeight(shownText);
        m_texts->setVerticalScrollBarPolicy(textHeight > room ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        m_buttons->setFixedHeight(buttonsHeight);
        const int panelHeight = shownText + buttonsHeight;
        m_panel->setGeometry((width() - panelWidth) / 2, (height() - panelHeight) / 2, panelWidth, panelHeight);
    }

private:
    static int heightAt(const QLayout* layout, int width)
    {
        // Word-wrapped labels grow taller as they get narrower, so their layout must be asked for
        // the height at this width; a plain size hint ignores it.
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    }

    QFrame* m_panel;
    QScrollArea* m_texts;
    QWidget* m_buttons;
};

} // namespace

void UIAlertController::loadView()
{
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("alertPanel"));
    panel->setStyleSheet(QStringLiteral("#alertPanel { background: #f2f2f2; border-radius: 14px; }"));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(0);

    // Title and message, scrolling only when the window is too short for them.
    auto* texts = new QScrollArea(panel);
    texts->setObjectName(QStringLiteral("alertTexts"));
    texts->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the scroll area, which is what lets the labels wrap.
    texts->setWidgetResizable(true);
    texts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    texts->setFocusPolicy(Qt::NoFocus); // Tab walks the buttons only
    texts->setStyleSheet(QStringLiteral("QScrollArea, #alertTextsContent { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("alertTextsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 18, 16, 12);
    column->setSpacing(6);
    if (!title().isEmpty()) {
        auto* titleLabel = new QLabel(title(), content);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        column->addWidget(titleLabel);
    }
    if (!m_message.isEmpty()) {
        const QFont messageFont = UIFont::systemFontOfSize(13);
        // 270 - 32 = 238. The 16 is the left and right margin given to the column above, so the
        // two must change together.
        const int textWidth = kPanelWidth - 2 * 16;
        auto* messageLabel = new QLabel(LabelTruncation::elideLongWords(m_message, QFontMetrics(messageFont), textWidth), content);
        messageLabel->setObjectName(QStringLiteral("alertMessage"));
        messageLabel->setFont(messageFont);
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        column->addWidget(messageLabel);
    }
    texts->setWidget(content);
    panelColumn->addWidget(texts);

    auto* buttonRow = new QWidget(panel);
    buttonRow->setObjectName(QStringLiteral("alertButtons"));
    // Exactly two actions share a row; one, or three and more, are stacked.
    const bool sideBySide = m_actions.size() == 2;
    // The cast gives both branches a common type, as the two layout classes are siblings.
    QBoxLayout* buttons = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(buttonRow)) : new QVBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 4);
    buttons->setSpacing(0);
    for (const auto& action : m_actions) {
        auto* button = new QPushButton(action->title(), buttonRow);
        button->setObjectName(QStringLiteral("alertButton"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(action->style() == UIAlertActionStyleCancel ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17));
        // Ignoring the titles' widths makes two buttons split the row evenly, 135 each in a full
        // panel, however long one title is.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const QString color = action->style() == UIAlertActionStyleDestructive ? QStringLiteral("#ff3b30") : QStringLiteral("#007aff");
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-top: 1px solid #d0d0d0; padding: 10px 4px; background: transparent; }").arg(color));
        // The button holds its action weakly, so a click does nothing once the action is gone.
        // Passing this as the context ends the connection with the controller.
        std::weak_ptr<UIAlertAction> weak = action;
        m_buttons.emplace_back(button);
        connect(button, &QPushButton::clicked, this, [this, weak] {
            if (auto strong = weak.lock())
                press(strong);
        });
        buttons->addWidget(button);
    }
    panelColumn->addWidget(buttonRow);

    auto* root = new AlertOverlay(panel, texts, buttonRow);
    // The panel was created without a parent; from here the overlay owns it and everything inside
    // it.
    panel->setParent(root);
    setView(root);
}
