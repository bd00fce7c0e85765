/*
 * Shows a scrolling grid of cells for a data source, keeping cells only for items near the screen
 * and reusing them. Reloads and spacing changes just set flags and queue one layout pass on the
 * main queue; queries call layoutIfNeeded to run it sooner. In a pass, computeFrames fixes every
 * item's frame in content coordinates, then placeVisibleCells moves cells between m_visible and
 * m_pool and positions them by the scroll offset. Dragging sets the scroll bar's value, which
 * leads back to the same placement. Only section 0 has items.
 */
#include "UICollectionView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <cmath>

namespace {
constexpr int kDragThreshold = 8;
// Extra height above and below the viewport in which cells are already kept, so they exist before
// they scroll into view.
constexpr int kPrefetchMargin = 60;
} // namespace

UICollectionView::UICollectionView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is never drawn, but its value and range still hold the scroll position for the whole
    // class.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    verticalScrollBar()->setSingleStep(20);
    m_indicator = new QWidget(viewport());
    m_indicator->setObjectName(QStringLiteral("scrollIndicator"));
    // Lets clicks and drags that land on the indicator through to the viewport.
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_indicator->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 90); border-radius: 1px;"));
    m_indicator->hide();
    setFocusPolicy(Qt::StrongFocus);
}

void UICollectionView::updateScrollIndicator()
{
    const int height = viewport()->height();
    // The extra 1 stops a fraction of a pixel from bringing up the indicator.
    if (m_contentHeight <= height + 1 || height <= 0) {
        m_indicator->hide();
        return;
    }
    // With a height of 600 and content of 2400 the share is 0.25 and the bar is 150 tall. At value
    // 900 of 1800 its top is 0.5 * (600 - 150) = 225. The minimum of 24 keeps it visible for very
    // long content.
    const double visible = double(height) / m_contentHeight;
    const int barHeight = std::max(24, int(height * visible));
    const int range = std::max(1, verticalScrollBar()->maximum());
    const int top = int(double(verticalScrollBar()->value()) / range * (height - barHeight));
    m_indicator->setGeometry(viewport()->width() - 5, top, 3, barHeight);
    m_indicator->show();
    // Cells created since the last pass are stacked above the indicator, so it has to be raised
    // again.
    m_indicator->raise();
}

UICollectionView::~UICollectionView() = default;

void UICollectionView::setDataSource(UICollectionViewDataSource* dataSource)
{
    m_dataSource = dataSource;
    // Clearing the source queues no pass; the old frames and cells stay until a later one
    // recomputes them.
    if (dataSource)
        reloadData();
}

void UICollectionView::setDelegate(UICollectionViewDelegate* delegate)
{
    m_delegate = delegate;
    // The delegate may supply the item sizes, so frames and cells are both redone.
    setNeedsLayout(Pending::All);
}

void UICollectionView::registerCellFactory(const QString& reuseIdentifier, CellFactory factory)
{
    m_factories[reuseIdentifier] = std::move(factory);
}

// Takes the cell pooled last and resets it, or builds a new one. The cell is in neither m_pool nor
// m_visible until the data source returns it and placeVisibleCells records it. The result is null
// when no factory is registered or the factory gives none.
UICollectionViewCell* UICollectionView::dequeueReusableCellWithReuseIdentifierForIndexPath(const QString& reuseIdentifier, const NSIndexPath&)
{
    auto& pool = m_pool[reuseIdentifier];
    if (!pool.empty()) {
        UICollectionViewCell* cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    return makeCell(reuseIdentifier);
}

UICollectionViewCell* UICollectionView::makeCell(const QString& reuseIdentifier)
{
    auto factory = m_factories.find(reuseIdentifier);
    if (factory == m_factories.end()) {
        Console::log(QStringLiteral("Error: no cell registered with reuse identifier %1").arg(reuseIdentifier));
        return nullptr;
    }
    UICollectionViewCell* cell = factory->second();
    if (!cell)
        return nullptr;
    cell->setReuseIdentifier(reuseIdentifier);
    // The viewport owns the cell from here; m_pool and m_visible hold plain pointers to it.
    cell->setParent(viewport());
    cell->hide();
    return cell;
}

int UICollectionView::cellsToFill(QSizeF itemSize) const
{
    // Written as negated comparisons so that a NaN size is turned away as well as zero and
    // negative ones.
    if (!(itemSize.width() > 0) || !(itemSize.height() > 0))
        return 0;
    const UIEdgeInsets inset = m_layout.sectionInset;
    const qreal available = viewport()->width() - inset.left - inset.right;
    const qreal across = itemSize.width() + std::max(0.0, m_layout.minimumInteritemSpacing);
    const qreal down = itemSize.height() + std::max(0.0, m_layout.minimumLineSpacing);
    // For a viewport of 375 by 600 without insets, items of 100 by 100 and gaps of 10: 385 / 110
    // gives 3 columns, 720 / 110 rounds up to 7 rows plus one spare, so 24 cells. The cap of 1000
    // limits the result for tiny items.
    const int columns = std::max(1, int((available + m_layout.minimumInteritemSpacing) / across));
    const int rows = int(std::ceil((viewport()->height() + 2 * kPrefetchMargin) / down)) + 1;
    return std::min(columns * rows, 1000);
}

void UICollectionView::prepareCellsForReuse(const QString& reuseIdentifier, QSizeF itemSize)
{
    QPointer<UICollectionView> self(this);
    // Each block builds one cell and then queues the next, so other main-queue work can run in
    // between. The chain ends when enough cells exist, the view is gone or no cell can be made.
    dispatch_async(dispatch_get_main_queue(), [self, reuseIdentifier, itemSize] {
        if (!self || !self->m_factories.count(reuseIdentifier))
            return;
        // Visible cells count whatever their identifier, since they return to a pool when they
        // leave.
        const std::size_t ready = self->m_pool[reuseIdentifier].size() + self->m_visible.size();
        if (ready >= std::size_t(self->cellsToFill(itemSize)))
            return;
        if (UICollectionViewCell* cell = self->makeCell(reuseIdentifier)) {
            self->enqueue(cell);
            self->prepareCellsForReuse(reuseIdentifier, itemSize);
        }
    });
}

void UICollectionView::enqueue(UICollectionViewCell* cell)
{
    if (!cell)
        return;
    cell->hide();
    m_pool[cell->reuseIdentifier()].push_back(cell);
}

// Frames are always recomputed; Pending::All also has every cell requested again. Single items to
// request again are listed in m_reloadItems instead.
void UICollectionView::setNeedsLayout(Pending reconfigure)
{
    m_framesDirty = true;
    if (reconfigure == Pending::All)
        m_reloadAll = true;
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QPointer<UICollectionView> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {
        // A direct layoutIfNeeded clears m_layoutScheduled, so a queued block whose work is
        // already done does nothing.
        if (self && self->m_layoutScheduled)
            self->layoutIfNeeded();
    });
}

void UICollectionView::reloadData()
{
    setNeedsLayout(Pending::All);
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths)
{
    for (const auto& path : indexPaths)
        m_reloadItems.insert(path.item);
    setNeedsLayout(Pending::Visible);
}

// The paths are not needed: removing items shifts the indexes after them, so the count is read
// again and all cells are requested anew.
void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>&)
{
    setNeedsLayout(Pending::All);
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>&)
{
    setNeedsLayout(Pending::All);
}

int UICollectionView::numberOfItemsInSection(int section)
{
    // Runs a pending reload first, so the count is current. When called from inside a layout pass
    // this returns at once and the answer is the state reached so far.
    layoutIfNeeded();
    return section == 0 ? m_count : 0;
}

UICollectionViewCell* UICollectionView::cellForItemAtIndexPath(const NSIndexPath& indexPath)
{
    layoutIfNeeded();
    auto it = m_visible.find(indexPath.item);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems()
{
    layoutIfNeeded();
    std::vector<NSIndexPath> result;
    // m_visible also holds cells in the prefetch margin, so they are filtered against the real
    // viewport.
    const QRectF visible(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
    for (const auto& [item, cell] : m_visible)
        if (m_frames[size_t(item)].intersects(visible))
            result.push_back(NSIndexPath::indexPathForItemInSection(item, 0));
    return result;
}

QRectF UICollectionView::layoutFrameForItem(int item)
{
    layoutIfNeeded();
    return item >= 0 && item < m_count ? m_frames[size_t(item)] : QRectF();
}

QSizeF UICollectionView::contentSize()
{
    layoutIfNeeded();
    return QSizeF(viewport()->width(), m_contentHeight);
}

QSizeF UICollectionView::sizeForItem(int item)
{
    // The cast fails for a null delegate or one without the flow layout interface, and the
    // layout's fixed size is used.
    if (auto* flow = dynamic_cast<UICollectionViewDelegateFlowLayout*>(m_delegate))
        return flow->collectionViewLayoutSizeForItemAtIndexPath(this, &m_layout, NSIndexPath::indexPathForItemInSection(item, 0));
    return m_layout.itemSize;
}

void UICollectionView::computeFrames()
{
    m_count = m_dataSource ? std::max(0, m_dataSource->collectionViewNumberOfItemsInSection(this, 0)) : 0;
    m_frames.assign(size_t(m_count), QRectF());
    const UIEdgeInsets inset = m_layout.sectionInset;
    const qreal available = std::max<qreal>(0, viewport()->width() - inset.left - inset.right);
    const qreal minGap = m_layout.minimumInteritemSpacing;
    qreal y = inset.top;
    // Means that no row has been spread yet. With a minimum gap of zero or more, a lone row then
    // keeps that gap.
    qreal lastSpacing = -1;
    int i = 0;
    std::vector<QSizeF> sizes(static_cast<size_t>(m_count));
    for (int k = 0; k < m_count; ++k) {
        QSizeF s = sizeForItem(k);
        sizes[size_t(k)] = QSizeF(std::max<qreal>(0, s.width()), std::max<qreal>(0, s.height()));
    }
    while (i < m_count) {
        // Fill one row.
        int end = i + 1;
        qreal used = sizes[size_t(i)].width();
        // The row already holds item i, even if it is wider than the view, so each round makes
        // progress. With 375 available, widths of 100 and gaps of 10, the row grows through 100,
        // 210 and 320; 430 does not fit, leaving three items. The 0.001 absorbs rounding errors.
        while (end < m_count && used + minGap + sizes[size_t(end)].width() <= available + 0.001) {
            used += minGap + sizes[size_t(end)].width();
            ++end;
        }
        const int n = end - i;
        qreal widths = 0, rowHeight = 0;
        for (int k = i; k < end; ++k) {
            widths += sizes[size_t(k)].width();
            rowHeight = std::max(rowHeight, sizes[size_t(k)].height());
        }
        qreal spacing = minGap;
        if (n > 1 && end < m_count) {
            // Rows followed by another are spread to both edges: (375 - 300) / 2 = 37.5 between
            // three items. A row with one item stays at the left.
            spacing = (available - widths) / (n - 1);
            // Kept for the last row: two items of 100 take 237.5 with this gap, which fits in 375,
            // so they sit under the columns above.
            lastSpacing = spacing;
        } else if (n > 1 && lastSpacing >= minGap && widths + lastSpacing * (n - 1) <= available + 0.001) {
            spacing = lastSpacing; // the last row lines up with the rows above
        }
        qreal x = inset.left;
        for (int k = i; k < end; ++k) {
            const QSizeF s = sizes[size_t(k)];
            // Items lower than their row are centred in it vertically.
            m_frames[size_t(k)] = QRectF(x, y + (rowHeight - s.height()) / 2, s.width(), s.height());
            x += s.width() + spacing;
        }
        y += rowHeight;
        if (end < m_count)
            y += m_layout.minimumLineSpacing;
        i = end;
    }
    m_contentHeight = m_count > 0 ? y + inset.bottom : inset.top + inset.bottom;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Rounded up so the last part of a pixel can be reached. Shrinking the range can change the
    // value and call scrollContentsBy at once, so the frames must be complete by now.
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - viewport()->height()));
}

void UICollectionView::layoutIfNeeded()
{
    // The data source and delegate are called during a pass and may query this view; without this
    // they would start a pass inside the pass.
    if (m_inLayout)
        return;
    m_inLayout = true;
    // Cleared at the start, so a change requested while the pass runs can queue a new one.
    m_layoutScheduled = false;
    if (viewport()->width() != m_lastWidth) {
        m_lastWidth = viewport()->width();
        m_framesDirty = true;
    }
    // Read before the flag is cleared below. The flags in turn are cleared before computeFrames,
    // so that a reload requested by the data source during it is not lost.
    const bool reconfigureAll = m_reloadAll;
    if (m_framesDirty) {
        m_framesDirty = false;
        m_reloadAll = false;
        computeFrames();
    }
    placeVisibleCells(reconfigureAll);
    m_inLayout = false;
}

UICollectionViewCell* UICollectionView::requestCell(int item)
{
    if (!m_dataSource)
        return nullptr;
    UICollectionViewCell* cell = m_dataSource->collectionViewCellForItemAtIndexPath(this, NSIndexPath::indexPathForItemInSection(item, 0));
    // A cell that the data source made by itself may have another parent, but frames are set in
    // viewport coordinates.
    if (cell && cell->parentWidget() != viewport())
        cell->setParent(viewport());
    return cell;
}

void UICollectionView::placeVisibleCells(bool reconfigureAll)
{
    const int scroll = verticalScrollBar()->value();
    const QRectF visible(0, scroll - kPrefetchMargin, viewport()->width(), viewport()->height() + 2 * kPrefetchMargin);
    std::set<int> wanted;
    for (int k = 0; k < m_count; ++k)
        if (m_frames[size_t(k)].intersects(visible))
            wanted.insert(k);
    // Cells that left the screen, or whose items must be asked for again, go back to the pool.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        const bool keep = wanted.count(it->first) && !reconfigureAll && !m_reloadItems.count(it->first);
        if (keep) {
            ++it;
        } else {
            // Cells go back to their pool before any are requested below, so the items coming in
            // can reuse them.
            enqueue(it->second);
            it = m_visible.erase(it);
        }
    }
    // Emptied before the data source is asked, so that items it marks meanwhile are kept for the
    // next pass.
    m_reloadItems.clear();
    for (int item : wanted) {
        // Items that kept their cell are only moved. One for which the source returned null stays
        // blank and is asked for again in the next pass.
        if (!m_visible.count(item))
            if (UICollectionViewCell* cell = requestCell(item))
                m_visible[item] = cell;
    }
    for (const auto& [item, cell] : m_visible) {
        // From content to viewport coordinates: an item at 500 with a scroll of 420 appears at 80.
        const QRectF frame = m_frames[size_t(item)].translated(0, -scroll);
        cell->setGeometry(frame.toRect());
        cell->show();
    }
    updateScrollIndicator();
    placeFocusRing();
}

void UICollectionView::scrollToItemAtIndexPath(const NSIndexPath& indexPath, ScrollPosition position, bool)
{
    layoutIfNeeded();
    if (indexPath.item < 0 || indexPath.item >= m_count)
        return;
    const QRectF frame = m_frames[size_t(indexPath.item)];
    QScrollBar* bar = verticalScrollBar();
    int target = bar->value();
    const int height = viewport()->height();
    switch (position) {
    case ScrollPositionTop:
        target = int(frame.top());
        break;
    case ScrollPositionBottom:
        target = int(frame.bottom()) - height;
        break;
    case ScrollPositionCenteredVertically:
        target = int(frame.center().y()) - height / 2;
        break;
    case ScrollPositionNone:
        // Scrolls only as far as needed. With a height of 600 and a value of 100, an item from 650
        // to 750 ends below 700, so the target is 750 - 600 = 150; an item fully in view moves
        // nothing.
        if (frame.top() < target)
            target = int(frame.top());
        else if (frame.bottom() > target + height)
            target = int(std::ceil(frame.bottom())) - height;
        break;
    }
    // The bar clamps the target to its range, so items near either end may not reach the requested
    // position.
    bar->setValue(target);
    layoutIfNeeded();
}

// Returns the item's rectangle in viewport coordinates after scrolling, or an empty one for an
// index out of range.
QRect UICollectionView::revealItem(int item)
{
    scrollToItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, 0), ScrollPositionNone, false);
    if (item < 0 || item >= m_count)
        return {};
    return m_frames[size_t(item)].translated(0, -verticalScrollBar()->value()).toRect();
}

// Lends out a cell for an item without scrolling. An item off the screen gets one from the data
// source, which is marked and kept out of m_visible; endInspection must follow to put it back in
// the pool.
UICollectionViewCell* UICollectionView::beginInspection(int item)
{
    layoutIfNeeded();
    if (item < 0 || item >= m_count)
        return nullptr;
    auto it = m_visible.find(item);
    if (it != m_visible.end())
        return it->second;
    UICollectionViewCell* cell = requestCell(item);
    if (cell)
        cell->setProperty("tessInspection", true);
    return cell;
}

void UICollectionView::endInspection(UICollectionViewCell* cell)
{
    // A cell that was already on screen carries no mark and is left where it is.
    if (cell && cell->property("tessInspection").toBool()) {
        cell->setProperty("tessInspection", QVariant());
        enqueue(cell);
    }
}

int UICollectionView::itemAt(const QPoint& viewportPos) const
{
    const QPointF content(viewportPos.x(), viewportPos.y() + verticalScrollBar()->value());
    for (int k = 0; k < m_count; ++k)
        if (m_frames[size_t(k)].contains(content))
            return k;
    // Reached for a point in a gap, in an inset or below the last item.
    return -1;
}

void UICollectionView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutIfNeeded();
}

void UICollectionView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutIfNeeded();
}

// During a pass layoutIfNeeded would return at once, so a scroll caused by the new range places
// the cells directly.
void UICollectionView::scrollContentsBy(int, int)
{
    if (!m_inLayout)
        layoutIfNeeded();
    else
        placeVisibleCells(false);
}

bool UICollectionView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_dragging = false;
        m_pressPos = mouse->position().toPoint();
        m_pressScroll = verticalScrollBar()->value();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed)
            break;
        const QPoint delta = mouse->position().toPoint() - m_pressPos;
        // A movement of exactly 8 still counts as a tap. Once a drag has begun it stays one, even
        // if the pointer returns to where it started.
        if (!m_dragging && delta.manhattanLength() > kDragThreshold)
            m_dragging = true;
        // Measured from the press, not from the last move: pressed at scroll 200 and moved up by
        // 50, the value becomes 250.
        if (m_dragging)
            verticalScrollBar()->setValue(m_pressScroll - delta.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || mouse->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        if (!m_dragging) {
            // Brings the frames up to date before the tap is matched against them.
            layoutIfNeeded();
            selectItem(itemAt(mouse->position().toPoint()));
        }
        m_dragging = false;
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// As with the insets below, the frames are recomputed while existing cells are kept and only
// moved, not requested again.
void UICollectionView::setMinimumLineSpacing(double value)
{
    m_layout.minimumLineSpacing = value;
    setNeedsLayout(Pending::None);
}

void UICollectionView::setMinimumInteritemSpacing(double value)
{
    m_layout.minimumInteritemSpacing = value;
    setNeedsLayout(Pending::None);
}

void UICollectionView::setSectionInsetTop(double value)
{
    m_layout.sectionInset.top = value;
    setNeedsLayout(Pending::None);
}

// The left and right insets reduce the width that rows can fill, so a change may alter how many
// items fit in one.
void UICollectionView::setSectionInsetLeft(double value)
{
    m_layout.sectionInset.left = value;
    setNeedsLayout(Pending::None);
}

// Adds to the content height, and so to the scroll range, below the last row.
void UICollectionView::setSectionInsetBottom(double value)
{
    m_layout.sectionInset.bottom = value;
    setNeedsLayout(Pending::None);
}

void UICollectionView::setSectionInsetRight(double value)
{
    m_layout.sectionInset.right = value;
    setNeedsLayout(Pending::None);
}
