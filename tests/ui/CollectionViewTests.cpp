// The virtualised grid: flow-layout geometry, only visible cells exist and are reused, updates
// ask the data source again, and a tap reaches the delegate with the right item.
#include "UiTestSupport.h"


#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <map>

namespace {

// A cell with one label outlet, showing its item number.
class NumberCell : public UICollectionViewCell {
    Q_OBJECT
public:
    // The label gets its object name before bindOutlets runs, and lblTitle, being a member, is
    // already constructed when this body starts. The name must match the string given to the
    // outlet.
    NumberCell()
    {
        auto* label = new QLabel(this);
        label->setObjectName("lblTitle");
        bindOutlets(this);
    }
    Outlet<QLabel> lblTitle {this, "lblTitle"};
};

// A screen-like data source: `count` items, square cells of side (W - 48) / 3.
class Grid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // Changing this tells the view nothing. A test sets it and then calls reloadData or
    // deleteItemsAtIndexPaths, which make the view ask again.
    int count = 0;
    // A missing key starts at 0 when incremented, so the map's size is the number of different
    // items asked for and each value is the count for one item.
    std::map<int, int> configured; // item -> how often its cell was asked for
    std::vector<int> selected;

    int collectionViewNumberOfItemsInSection(UICollectionView*, int) override { return count; }
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* view, const NSIndexPath& path) override
    {
        ++configured[path.item];
        auto* cell = view->dequeueReusableCell<NumberCell>("Cell", path);
        if (cell && cell->lblTitle)
            cell->lblTitle->setText(QString::number(path.item));
        return cell;
    }
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* view, UICollectionViewLayout*, const NSIndexPath&) override
    {
        // The 48 is the two 12-point insets plus two gaps of 12. At width 375 the side is 327 / 3
        // = 109. The fixture's minimum gap is only 10, so the layout has to spread the 4 points
        // left over to reach gaps of 12.
        const double side = (view->frame().width() - 48) / 3;
        return QSizeF(side, side);
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& path) override { selected.push_back(path.item); }
};

// Puts a grid in a shown host widget and lays it out, so a test can read frames and cells straight
// after construction. The view is a child of the host, so tests don't delete it.
struct GridFixture {
    QWidget host;
    UICollectionView* view = new UICollectionView(&host);
    Grid grid;

    GridFixture(int count, int width, int height)
    {
        grid.count = count;
        view->registerClassForCellWithReuseIdentifier<NumberCell>("Cell");
        view->setSectionInsetLeft(12);
        view->setSectionInsetRight(12);
        view->setMinimumInteritemSpacing(10);
        view->setMinimumLineSpacing(12);
        view->setDelegate(&grid);
        view->setDataSource(&grid);
        host.resize(width, height);
        view->setGeometry(0, 0, width, height);
        // Children of a hidden widget report isVisible() as false, so visibleCells() would count
        // nothing without this.
        host.show();
        view->layoutIfNeeded();
    }
    // Counts hidden cells as well, such as those waiting for reuse. Comparing it with
    // visibleCells() shows whether cells were created or merely shown again.
    int existingCells() const { return int(view->viewport()->findChildren<UICollectionViewCell*>().size()); }
    int visibleCells() const
    {
        int n = 0;
        for (auto* cell : view->viewport()->findChildren<UICollectionViewCell*>())
            n += cell->isVisible() ? 1 : 0;
        return n;
    }
};

// Sends a press and a release at one point, in viewport coordinates, to the viewport itself. The
// release names the left button as its cause but reports no buttons held, as Qt does for a real
// release.
void tap(UICollectionView* view, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
}

} // namespace

TEST(CollectionView, ThreeItemsPerRowOnAPhoneWideGrid)
{
    // Seven items make rows of 3, 3 and 1, so item 6 stands alone in the last row.
    GridFixture f(7, 375, 600);
    EXPECT_EQ(f.view->numberOfItemsInSection(0), 7);
    const QRectF first = f.view->layoutFrameForItem(0);
    EXPECT_DOUBLE_EQ(first.width(), 109.0);
    EXPECT_DOUBLE_EQ(first.height(), 109.0);
    EXPECT_DOUBLE_EQ(first.left(), 12.0);
    // Three to a row, sharing the 48 spare points: 12 + 109 + 12 + 109 + 12 + 109 + 12.
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(1).left(), 133.0);
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(2).left(), 254.0);
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(3).left(), 12.0);
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(3).top(), 109.0 + 12.0);
    // The last, incomplete row lines up with the rows above.
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(6).left(), 12.0);
    // Index 7 is one past the last item and yields a null rectangle.
    EXPECT_TRUE(f.view->layoutFrameForItem(7).isNull());
}

TEST(CollectionView, GridFollowsTheWidth)
{
    GridFixture f(9, 375, 600);
    // Only the view is resized, not the host, because the delegate takes the side from the view's
    // own frame. The side becomes 402 / 3 = 134, and item 3 must still start the second row.
    f.view->resize(450, 600);
    f.view->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(0).width(), (450.0 - 48) / 3);
    EXPECT_DOUBLE_EQ(f.view->layoutFrameForItem(3).left(), 12.0);
}

TEST(CollectionView, OnlyVisibleItemsHaveCellsAndCellsAreReused)
{
    // 3000 items, 109-point rows: a 600-point viewport shows about five rows.
    GridFixture f(3000, 375, 600);
    // Integer division gives 600 / 121 = 4, plus 2 for partly shown rows, so 6. With one more row
    // of slack, the limit below is 7 * 3 = 21 cells.
    const int rowsOnScreen = 600 / 121 + 2;
    EXPECT_LE(f.visibleCells(), (rowsOnScreen + 1) * 3);
    EXPECT_LT(int(f.grid.configured.size()), 40);
    const int created = f.existingCells();

    // Scroll far down: the same cells come back for other items; no new ones are made.
    f.view->scrollToItemAtIndexPath(NSIndexPath::indexPathForItemInSection(2500, 0), UICollectionView::ScrollPositionTop, false);
    EXPECT_NE(f.view->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(2500, 0)), nullptr);
    EXPECT_EQ(f.view->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(0, 0)), nullptr);
    // The slack of three is one more row, which may be needed when the new position cuts rows
    // differently.
    EXPECT_LE(f.existingCells(), created + 3);
    // The text proves that a reused cell was filled again for its new item instead of keeping its
    // old number.
    auto* cell = qobject_cast<NumberCell*>(f.view->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(2500, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->lblTitle->text(), "2500");
}

// Cells prepared while the items are awaited are built over several turns of the event loop,
// stop at a screenful, and are the cells the items then get: their arrival builds none.
TEST(CollectionView, PreparedCellsServeTheFirstScreenful)
{
    GridFixture f(0, 375, 600);
    // The size equals the side the delegate gives at width 375, so a screenful is the same number
    // of cells now and when the items arrive.
    f.view->prepareCellsForReuse("Cell", QSizeF(109, 109));
    EXPECT_EQ(f.existingCells(), 0) << "built at once";
    QCoreApplication::processEvents();
    EXPECT_LT(f.existingCells(), 5) << "built in one turn of the event loop";
    settle();
    // The count is taken after one settle() and compared after another, which shows that
    // preparation ends by itself.
    const int prepared = f.existingCells();
    settle();
    EXPECT_EQ(f.existingCells(), prepared) << "it goes on building";
    EXPECT_EQ(f.visibleCells(), 0);

    // From here the prepared cells must cover the first layout: more than 15 become visible, the
    // total stays the same, and at most three are left over.
    f.grid.count = 3000;
    f.view->reloadData();
    f.view->layoutIfNeeded();
    EXPECT_GT(f.visibleCells(), 15);
    EXPECT_EQ(f.existingCells(), prepared) << "cells were built when the items came";
    EXPECT_LE(prepared - f.visibleCells(), 3) << "more cells were prepared than a screenful";
}

TEST(CollectionView, ReloadItemsAsksOnlyForThoseItems)
{
    // Four rows take 4 * 109 + 3 * 12 = 472 points, so all 12 items fit in 800 and an unwanted
    // request for any of them would show up. Clearing the map drops the requests made by the first
    // layout.
    GridFixture f(12, 375, 800);
    f.grid.configured.clear();
    f.view->reloadItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(4, 0)});
    f.view->layoutIfNeeded();
    EXPECT_EQ(f.grid.configured, (std::map<int, int> {{4, 1}}));

    f.grid.configured.clear();
    f.view->reloadData();
    f.view->layoutIfNeeded();
    EXPECT_EQ(f.grid.configured.size(), 12u);
}

TEST(CollectionView, DeleteItemsFollowsTheDataSource)
{
    GridFixture f(6, 375, 800);
    // The data source shrinks before the view is told, since the view takes its new count from
    // there: 6 items less the 2 deleted.
    f.grid.count = 4;
    f.view->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItemInSection(0, 0), NSIndexPath::indexPathForItemInSection(1, 0)});
    EXPECT_EQ(f.view->numberOfItemsInSection(0), 4);
    EXPECT_EQ(f.visibleCells(), 4);
    EXPECT_EQ(f.view->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(5, 0)), nullptr);
}

TEST(CollectionView, TapSelectsTheItemUnderTheFingerAndDragScrolls)
{
    // Ten rows take 10 * 109 + 9 * 12 = 1198 points against a 400-point viewport, which leaves
    // room for the drag to scroll. Item 4 is the middle one of the second row; the gap tapped
    // later lies between x = 121 and 133, at x = 126.
    GridFixture f(30, 375, 400);
    const QRect item4 = f.view->revealItem(4);
    tap(f.view, item4.center());
    // A tap in a gap between items selects nothing.
    tap(f.view, QPoint(int(f.view->layoutFrameForItem(0).right()) + 5, item4.center().y()));
    EXPECT_EQ(f.grid.selected, std::vector<int>({4}));

    // A drag scrolls and selects nothing.
    const QPoint start(100, 300);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), QPointF(start), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &press);
    // A move has no causing button, but it must report the left one as held to count as a drag. It
    // goes 200 points up, and the check asks only for more than 100 of scrolling.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(0, 200)), QPointF(start - QPoint(0, 200)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(start - QPoint(0, 200)), QPointF(start - QPoint(0, 200)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &release);
    EXPECT_EQ(f.grid.selected.size(), 1u);
    EXPECT_GT(f.view->verticalScrollBar()->value(), 100);
}

TEST(CollectionView, InspectionFillsAnOffScreenCellAndGivesItBack)
{
    GridFixture f(3000, 375, 600);
    UICollectionViewCell* cell = f.view->beginInspection(2999);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(qobject_cast<NumberCell*>(cell)->lblTitle->text(), "2999");
    // The cell outlives this call, so it can still be checked: it is hidden and no longer stands
    // for item 2999.
    f.view->endInspection(cell);
    EXPECT_FALSE(cell->isVisible());
    EXPECT_EQ(f.view->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(2999, 0)), nullptr);
    EXPECT_EQ(f.view->beginInspection(3000), nullptr);
}

#include "CollectionViewTests.moc"
