#include "UIAlertController.h"

#include "OverlayView.h"
#include "UIFont.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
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

void UIAlertController::addAction(UIAlertActionPtr action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

bool UIAlertController::pressButtonWithTitle(const QString& title)
{
    for (const auto& action : m_actions)
        if (action->title() == title) {
            if (m_answered)
                return false;
            press(action);
            return true;
        }
    return false;
}

void UIAlertController::press(const UIAlertActionPtr& action)
{
    if (m_answered)
        return;
    m_answered = true;
    // Keep this alert alive through its own dismissal and the handler.
    auto self = std::static_pointer_cast<UIAlertController>(shared_from_this());
    dismissViewControllerAnimated(true);
    if (action->handler())
        action->handler()(*action);
}

void UIAlertController::loadView()
{
    auto* root = new OverlayView(0.4);
    auto* outer = new QVBoxLayout(root);
    outer->setAlignment(Qt::AlignCenter);

    auto* panel = new QFrame(root);
    panel->setObjectName(QStringLiteral("alertPanel"));
    panel->setFixedWidth(270);
    panel->setStyleSheet(QStringLiteral("#alertPanel { background: #f2f2f2; border-radius: 14px; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 18, 16, 8);
    column->setSpacing(6);

    if (!title().isEmpty()) {
        auto* titleLabel = new QLabel(title(), panel);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        column->addWidget(titleLabel);
    }
    if (!m_message.isEmpty()) {
        auto* messageLabel = new QLabel(m_message, panel);
        messageLabel->setObjectName(QStringLiteral("alertMessage"));
        messageLabel->setFont(UIFont::systemFontOfSize(13));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        column->addWidget(messageLabel);
    }
    column->addSpacing(8);

    const bool sideBySide = m_actions.size() == 2;
    QBoxLayout* buttons = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    buttons->setSpacing(4);
    for (const auto& action : m_actions) {
        auto* button = new QPushButton(action->title(), panel);
        button->setObjectName(QStringLiteral("alertButton"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(action->style() == UIAlertActionStyleCancel ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17));
        const QString color = action->style() == UIAlertActionStyleDestructive ? QStringLiteral("#ff3b30") : QStringLiteral("#007aff");
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; border-top: 1px solid #d0d0d0; padding: 10px; background: transparent; }").arg(color));
        std::weak_ptr<UIAlertAction> weak = action;
        connect(button, &QPushButton::clicked, this, [this, weak] {
            if (auto strong = weak.lock())
                press(strong);
        });
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    outer->addWidget(panel, 0, Qt::AlignCenter);
    setView(root);
}
