// UICollectionView's keyboard: the focus ring, arrow keys, Space/Return and Ctrl+A.
#include "UICollectionView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>
#include <limits>

namespace {

// A ring around the focused item: a dark outline around a bright blue band, so it shows on
// any picture and on the white grid alike.
class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("gridFocusRing"));
        // The ring lies over the viewport, so without this it would swallow taps meant for the
        // item beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 2-wide pen, so the widget's edge doesn't clip the stroke.
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(QColor(0x1c, 0x1c, 0x1e), 2));
        painter.drawRoundedRect(outer, 6, 6);
        painter.setPen(QPen(QColor(0x0a, 0x84, 0xff), 3));
        // 2.5 is half of each pen (1 + 1.5), so the bands touch without overlapping: dark covers 0
        // to 2 from the edge, blue 2 to 5.
        painter.drawRoundedRect(outer.adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    }
};

constexpr int kRingOutset = 4;

} // namespace

// Returns -1 only when there are no items. An unset or outdated `from` gives item 0, so the first
// arrow press lands on the first item whichever arrow it is.
int UICollectionView::neighbourItem(const std::vector<QRectF>& frames, int from, int key)
{
    const int count = int(frames.size());
    if (count == 0)
        return -1;
    if (from < 0 || from >= count)
        return 0;
    if (key == Qt::Key_Left)
        return std::max(0, from - 1);
    if (key == Qt::Key_Right)
        return std::min(count - 1, from + 1);
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return from;
    const QRectF here = frames[size_t(from)];
    const bool down = key == Qt::Key_Down;
    // The nearest row that way, then the item of that row nearest in x.
    double rowTop = down ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    for (const QRectF& frame : frames) {
        // With rows 50 high at tops 0, 60 and 120, going down from the first row passes 60 and
        // 120, and the smaller wins.
        if (down && frame.top() >= here.bottom() && frame.top() < rowTop)
            rowTop = frame.top();
        if (!down && frame.bottom() <= here.top() && frame.top() > rowTop)
            rowTop = frame.top();
    }
    int best = from;
    double bestDistance = std::numeric_limits<double>::max();
    for (int k = 0; k < count; ++k) {
        const QRectF& frame = frames[size_t(k)];
        // Exact comparison works because rowTop was copied from one of these frames.
        if (frame.top() != rowTop)
            continue;
        const double distance = std::abs(frame.center().x() - here.center().x());
        // Strictly less, so on a tie the lower index wins: from centre 100, items centred at 75
        // and 125 give the first.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = k;
        }
    }
    return best;
}

void UICollectionView::selectItem(int item)
{
    if (item < 0 || item >= m_count || !m_delegate)
        return;
    m_delegate->collectionViewDidSelectItemAtIndexPath(this, NSIndexPath::indexPathForItemInSection(item, 0));
}

void UICollectionView::keyPressEvent(QKeyEvent* event)
{
    // Pending updates must be applied first, so that m_frames and m_count describe the same items.
    layoutIfNeeded();
    const int key = event->key();
    if (event->matches(QKeySequence::SelectAll)) {
        if (m_delegate)
            m_delegate->collectionViewMarkAllItems(this);
        return event->accept();
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        const int next = neighbourItem(m_frames, m_focusedItem, key);
        if (next >= 0) {
            m_focusedItem = next;
            // Not animated, because placeFocusRing reads the scroll bar's value straight
            // afterwards.
            scrollToItemAtIndexPath(NSIndexPath::indexPathForItemInSection(next, 0), ScrollPositionNone, false);
            placeFocusRing();
        }
        return event->accept();
    }
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_focusedItem < 0 && m_count > 0)
            m_focusedItem = 0;
        // The delegate may change the screen (and this grid) under us.
        QPointer<UICollectionView> self(this);
        selectItem(m_focusedItem);
        // Null if the delegate's handler destroyed the grid; members must not be touched then.
        if (self)
            placeFocusRing();
        return event->accept();
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void UICollectionView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    layoutIfNeeded();
    if (m_focusedItem < 0 && m_count > 0) {
        // Start at the first item in view.
        const int top = verticalScrollBar()->value();
        m_focusedItem = 0;
        for (int k = 0; k < m_count; ++k)
            if (m_frames[size_t(k)].bottom() > top) {
                m_focusedItem = k;
                break;
            }
    }
    placeFocusRing();
}

void UICollectionView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Focus is already gone here, so this hides the ring; m_focusedItem is kept for when focus
    // returns.
    placeFocusRing();
}

void UICollectionView::placeFocusRing()
{
    if (!m_focusRing)
        m_focusRing = new FocusRing(viewport());
    // Items may have been removed: focus on 9 with 6 left moves to 5. An empty grid gives -1,
    // which hides the ring below.
    if (m_focusedItem >= m_count)
        m_focusedItem = m_count - 1;
    if (!hasFocus() || m_focusedItem < 0 || m_focusedItem >= int(m_frames.size())) {
        m_focusRing->hide();
        return;
    }
    // Content to viewport coordinates: an item at 300 with the grid scrolled by 120 is drawn at
    // 180, and its ring starts at 176.
    const QRectF frame = m_frames[size_t(m_focusedItem)].translated(0, -verticalScrollBar()->value());
    m_focusRing->setGeometry(frame.toRect().adjusted(-kRingOutset, -kRingOutset, kRingOutset, kRingOutset));
    m_focusRing->show();
    // Sibling widgets created after the ring would otherwise stack above it.
    m_focusRing->raise();
}
