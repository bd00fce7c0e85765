/*
 * Builds a row of tool buttons from a list of bar button items and paints a light bar with a thin
 * line along its top. The items are the source of truth: setItems() or a changed signal from an
 * item makes rebuild() throw away the whole row and create it again, and a click is passed back to
 * the item's trigger().
 */
#include "UIToolbar.h"

#include "UIFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

UIToolbar::UIToolbar(const QRectF& frame, QWidget* parent)
    : QWidget(parent)
{
    resize(frame.size().toSize());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    hide();
}

void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items)
{
    // Items are shared and may live on elsewhere, so the old ones are disconnected; otherwise
    // their changes would still rebuild this bar.
    for (auto& item : m_items)
        disconnect(item.get(), nullptr, this, nullptr);
    m_items = std::move(items);
    for (auto& item : m_items)
        connect(item.get(), &UIBarButtonItem::changed, this, &UIToolbar::rebuild);
    rebuild();
}

void UIToolbar::sizeToFit()
{
    resize(width(), 44);
}

void UIToolbar::rebuild()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* old = row->takeAt(0)) {
        // A button may be rebuilt from inside its own click; let it finish first.
        if (QWidget* widget = old->widget()) {
            // The old button remains a child until the event loop deletes it, so its name is
            // cleared to keep lookups by action from finding it instead of its replacement.
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
        delete old;
    }
    for (const auto& item : m_items) {
        if (item->isFlexibleSpace()) {
            row->addStretch(1);
            continue;
        }
        auto* button = new QToolButton(this);
        button->setObjectName(item->action());
        button->setText(item->title());
        button->setEnabled(item->isEnabled());
        button->setAutoRaise(true);
        QFont font = item->style() == UIBarButtonItemStyleDone ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17);
        button->setFont(font);
        const QColor tint = item->tintColor().value_or(QColor(0, 122, 255));
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 8px; } QToolButton:disabled { color: #a0a0a0; }").arg(tint.name()));
        // The button does not keep its item alive; a click after the item is gone does nothing.
        std::weak_ptr<UIBarButtonItem> weak = item;
        connect(button, &QToolButton::clicked, this, [weak] {
            if (auto strong = weak.lock())
                strong->trigger();
        });
        row->addWidget(button);
    }
}

void UIToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(247, 247, 247));
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawLine(0, 0, width(), 0);
}
