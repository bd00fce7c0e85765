/*
 * Draws the navigation bar and keeps its title and two buttons in step with the current item.
 * setItem() listens to the item's changed signal, and each change runs refresh(), which rebuilds
 * the buttons, restyles the title and ends in placeButtons(). A resize only runs placeButtons()
 * again. Colours and fonts come from one appearance proxy shared by all bars, with built-in
 * defaults where it sets nothing.
 */
#include "UINavigationBar.h"

#include "UIColor.h"
#include "UIFont.h"

#include <QLabel>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <QToolButton>

void UINavigationBarAppearance::configureWithDefaultBackground()
{
    // Alpha 240 of 255 lets about 6% of what lies behind show through; the shadow line's 77 is
    // about 30% black.
    m_backgroundColor = QColor(248, 248, 248, 240);
    m_shadowColor = QColor(0, 0, 0, 77);
    m_titleAttributes = {};
}

void UINavigationBarAppearance::configureWithOpaqueBackground()
{
    m_backgroundColor = QColor(248, 248, 248);
    m_shadowColor = QColor(0, 0, 0, 77);
    m_titleAttributes = {};
}

QFont UINavigationBarAppearance::titleFont() const
{
    return m_titleAttributes.font.value_or(UIFont::boldSystemFontOfSize(17));
}

QColor UINavigationBarAppearance::titleColor() const
{
    return m_titleAttributes.foregroundColor.value_or(UIColor::blackColor());
}

UINavigationBarAppearanceProxy& UINavigationBar::appearance()
{
    static UINavigationBarAppearanceProxy proxy;
    return proxy;
}

UINavigationBar::UINavigationBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigationBar"));
    setFixedHeight(kHeight);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("navigationBarTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

// The scroll-edge appearance wins over the standard one when both are set.
UINavigationBarAppearance UINavigationBar::currentAppearance() const
{
    const auto& proxy = appearance();
    if (auto edge = proxy.scrollEdgeAppearance())
        return *edge;
    if (auto standard = proxy.standardAppearance())
        return *standard;
    return UINavigationBarAppearance();
}

QColor UINavigationBar::tintColor() const
{
    return appearance().tintColor().value_or(UIColor::systemBlueColor());
}

QColor UINavigationBar::tintFor(const UIBarButtonItemPtr& item) const
{
    return item && item->tintColor() ? *item->tintColor() : tintColor();
}

QString UINavigationBar::title() const
{
    return m_fullTitle;
}

QString UINavigationBar::shownTitle() const
{
    return m_title->text();
}

void UINavigationBar::setItem(UINavigationItem* item)
{
    // Dropped first, so that changes to the previous item no longer refresh this bar.
    if (m_itemConnection)
        disconnect(m_itemConnection);
    m_item = item;
    if (item)
        m_itemConnection = connect(item, &UINavigationItem::changed, this, &UINavigationBar::refresh);
    refresh();
}

QToolButton* UINavigationBar::makeButton(const UIBarButtonItemPtr& item)
{
    auto* button = new QToolButton(this);
    // UIKeyCommands finds the button by this name, so it must stay equal to the item's action.
    button->setObjectName(item->action());
    button->setText(item->title());
    button->setEnabled(item->isEnabled());
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = item->style() == UIBarButtonItemStyleDone ? UIFont::boldSystemFontOfSize(17) : UIFont::systemFontOfSize(17);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 8px; background: transparent; }"
                                         "QToolButton:disabled { color: %2; }")
                              .arg(tintFor(item).name(), QColor(0, 0, 0, 70).name(QColor::HexArgb)));
    // The button does not keep its item alive: a click after the item is gone does nothing, and
    // the locked pointer holds the item while its action runs.
    std::weak_ptr<UIBarButtonItem> weak = item;
    connect(button, &QToolButton::clicked, this, [weak] {
        if (auto strong = weak.lock())
            strong->trigger();
    });
    button->show();
    return button;
}

void UINavigationBar::refresh()
{
    // Buttons may be refreshed from inside their own click; delete them later.
    for (QPointer<QToolButton>* slot : {&m_left, &m_right}) {
        // Until the event loop deletes it, the old button is still a child of the bar. Clearing
        // its name and hiding it keeps a lookup by action from finding it instead of its
        // replacement.
        if (*slot) {
            (*slot)->setObjectName(QString());
            (*slot)->hide();
            (*slot)->deleteLater();
        }
        *slot = nullptr;
    }
    const UINavigationBarAppearance look = currentAppearance();
    m_title->setFont(look.titleFont());
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, look.titleColor());
    m_title->setPalette(pal);
    // The whole title is kept apart from the label's text, which placeButtons() may shorten. Each
    // layout starts from the whole title, so a widened bar shows it in full again.
    m_fullTitle = m_item ? m_item->title() : QString();
    m_title->setText(m_fullTitle);
    if (m_item) {
        if (auto left = m_item->leftBarButtonItem())
            m_left = makeButton(left);
        if (auto right = m_item->rightBarButtonItem())
            m_right = makeButton(right);
    }
    placeButtons();
    update();
}

void UINavigationBar::placeButtons()
{
    constexpr int kEdge = 8;
    constexpr int kGap = 6;
    int freeLeft = kEdge;
    int freeRight = width() - kEdge;
    if (m_left) {
        m_left->adjustSize();
        m_left->move(kEdge, (kHeight - m_left->height()) / 2);
        // QRect::right() is the last pixel inside the button, hence the + 1. A button 60 wide at x
        // 8 ends at 67, so the title may start at 74.
        freeLeft = m_left->geometry().right() + 1 + kGap;
    }
    if (m_right) {
        m_right->adjustSize();
        m_right->move(width() - kEdge - m_right->width(), (kHeight - m_right->height()) / 2);
        freeRight = m_right->x() - kGap;
    }
    const TitlePlacement placement = placeTitle(m_fullTitle, m_title->font(), width(), freeLeft, freeRight);
    m_title->setText(placement.text);
    m_title->setGeometry(placement.x, 0, placement.width, kHeight);
    // For the automation's text check: the whole title and the room it had.
    m_title->setProperty("tessFullText", m_fullTitle);
    m_title->setProperty("tessRoom", std::max(0, freeRight - freeLeft));
}

// Works out the title's text, position and width from the free span between the buttons. On a bar
// 320 wide with 74 to 312 free, a title 100 wide needs 102 and sits centred at 109. One 200 wide
// needs 202; centring would put it at 59, under the left button, so it is moved to 74.
UINavigationBar::TitlePlacement UINavigationBar::placeTitle(const QString& title, const QFont& font, int barWidth, int freeLeft, int freeRight)
{
    const QFontMetrics metrics(font);
    const int room = std::max(0, freeRight - freeLeft);
    // One pixel either side for glyphs that reach past their advance, when there is room for
    // it; a title that fits by its advance is never cut for want of those two pixels.
    const int advance = metrics.horizontalAdvance(title);
    const int needed = std::min(advance + 2, room);
    if (advance <= room) {
        // Centred on the bar when that leaves the buttons clear, else moved into the free space.
        const int centred = (barWidth - needed) / 2;
        return {title, std::clamp(centred, freeLeft, freeRight - needed), needed};
    }
    // Too wide for the span: the title is cut with an ellipsis to 2 pixels less than the room, and
    // the label takes the whole free span.
    return {metrics.elidedText(title, Qt::ElideRight, std::max(0, room - 2)), freeLeft, room};
}

void UINavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void UINavigationBar::paintEvent(QPaintEvent*)
{
    const UINavigationBarAppearance look = currentAppearance();
    QPainter painter(this);
    painter.fillRect(rect(), look.backgroundColor());
    // A fully transparent shadow colour means no line; otherwise it takes the bar's bottom row of
    // pixels.
    if (look.shadowColor().alpha() > 0) {
        painter.setPen(look.shadowColor());
        painter.drawLine(0, kHeight - 1, width(), kHeight - 1);
    }
}
