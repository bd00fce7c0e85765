// UICollectionView: a virtualised grid with a flow layout, one section.
//
// - Only the cells of items that are on screen (plus a small margin) exist. The grid asks its
//   data source for a cell whenever an item comes into view, after reloadData, and for items
//   named in reloadItemsAtIndexPaths; the data source dequeues one by reuse identifier
//   (dequeueReusableCellWithReuseIdentifierForIndexPath), fills it and returns it.
// - Prototypes: each reuse identifier is registered with a cell class and its layout (the
//   storyboard does this when the screen's layout loads, or registerClassForCellWithReuseIdentifier).
// - Layout: items flow left to right in rows, wrapping at the width of the grid's frame, with
//   the section insets at the edges and at least minimumInteritemSpacing between items; the
//   spare width of a full row is shared between its gaps, as UIKit's flow layout does. Rows are
//   minimumLineSpacing apart. Item sizes come from the delegate's
//   collectionViewLayoutSizeForItemAtIndexPath when it implements UICollectionViewDelegateFlowLayout,
//   else from the layout's itemSize. A width change lays the grid out again.
// - A tap (press and release without dragging) on an item calls the delegate's
//   collectionViewDidSelectItemAtIndexPath. Dragging or the wheel scrolls; a thin bar on the
//   right shows the position while the content is taller than the grid.
// - Updates (reloadData, reloadItemsAtIndexPaths, deleteItemsAtIndexPaths) take effect on the
//   next turn of the main queue, or at once when the grid is asked about its items.
//
// - Keys (while the grid has the keyboard focus): the arrows move a focus ring from item to
//   item (up and down to the nearest item of the row above or below), scrolling it into view;
//   Space (and Return) select the focused item as a tap does; Ctrl+A asks the delegate to mark
//   every item. The ring is drawn only while the grid has the focus.
//
// Screens that implement UICollectionViewDataSource / UICollectionViewDelegateFlowLayout become
// the data source / delegate of every grid in their layout when it loads (derive from
// UICollectionViewDelegateFlowLayout only; it includes UICollectionViewDelegate).
// Main thread only. Data source and delegate are not owned (weak).
#pragma once

#include "UICollectionViewCell.h"
#include "UIKitTypes.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <set>
#include <vector>

class UICollectionView;

class UICollectionViewFlowLayout {
public:
    QSizeF itemSize = QSizeF(50, 50);
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;
};
using UICollectionViewLayout = UICollectionViewFlowLayout;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) = 0;
    virtual UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) = 0;
};

class UICollectionViewDelegate {
public:
    virtual ~UICollectionViewDelegate() = default;
    virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) { }
    // Ctrl+A on the grid: a grid whose items are marked one by one marks them all and returns
    // true; the default (a grid without marks) does nothing.
    virtual bool collectionViewMarkAllItems(UICollectionView* collectionView) { return false; }
};

class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    virtual QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath)
    {
        return layout->itemSize;
    }
};

class UICollectionView : public QAbstractScrollArea {
    Q_OBJECT
    // Layout defaults that a .ui layout may set.
    Q_PROPERTY(double minimumLineSpacing READ minimumLineSpacing WRITE setMinimumLineSpacing)
    Q_PROPERTY(double minimumInteritemSpacing READ minimumInteritemSpacing WRITE setMinimumInteritemSpacing)
    Q_PROPERTY(double sectionInsetTop READ sectionInsetTop WRITE setSectionInsetTop)
    Q_PROPERTY(double sectionInsetLeft READ sectionInsetLeft WRITE setSectionInsetLeft)
    Q_PROPERTY(double sectionInsetBottom READ sectionInsetBottom WRITE setSectionInsetBottom)
    Q_PROPERTY(double sectionInsetRight READ sectionInsetRight WRITE setSectionInsetRight)
public:
    explicit UICollectionView(QWidget* parent = nullptr);
    ~UICollectionView() override;

    UICollectionViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UICollectionViewDataSource* dataSource);
    UICollectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UICollectionViewDelegate* delegate);
    UICollectionViewFlowLayout* collectionViewLayout() { return &m_layout; }

    // --- cells ------------------------------------------------------------------------------
    using CellFactory = std::function<UICollectionViewCell*()>;
    void registerCellFactory(const QString& reuseIdentifier, CellFactory factory);
    template <class T>
    void registerClassForCellWithReuseIdentifier(const QString& reuseIdentifier)
    {
        registerCellFactory(reuseIdentifier, [] { return new T(); });
    }
    // A cell for the item: a reused one of that identifier or a new one. Call it from the data
    // source's collectionViewCellForItemAtIndexPath. Null (and a console line) when the
    // identifier was never registered.
    UICollectionViewCell* dequeueReusableCellWithReuseIdentifierForIndexPath(const QString& reuseIdentifier, const NSIndexPath& indexPath);
    template <class T>
    T* dequeueReusableCell(const QString& reuseIdentifier, const NSIndexPath& indexPath)
    {
        return qobject_cast<T*>(dequeueReusableCellWithReuseIdentifierForIndexPath(reuseIdentifier, indexPath));
    }

    // Builds cells of `reuseIdentifier` ahead of need, one each turn of the event loop, until
    // the pool holds enough to fill the view with items of `itemSize`. A screen calls it while it
    // waits for its items (a scan), so that their arrival does not build a screenful at once.
    void prepareCellsForReuse(const QString& reuseIdentifier, QSizeF itemSize);

    // --- updates ----------------------------------------------------------------------------
    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    // The data source has already removed the items.
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    // The data source has already added the items.
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);

    // --- queries (apply pending updates first) ------------------------------------------------
    int numberOfSections() const { return 1; }
    int numberOfItemsInSection(int section);
    // The cell on screen for the item, else null.
    UICollectionViewCell* cellForItemAtIndexPath(const NSIndexPath& indexPath);
    std::vector<NSIndexPath> indexPathsForVisibleItems();
    // The item's rectangle in content coordinates (empty when out of range).
    QRectF layoutFrameForItem(int item);
    QSizeF contentSize();
    enum ScrollPosition { ScrollPositionNone, ScrollPositionTop, ScrollPositionCenteredVertically, ScrollPositionBottom };
    void scrollToItemAtIndexPath(const NSIndexPath& indexPath, ScrollPosition position, bool animated);
    QRectF frame() const { return QRectF(geometry()); }
    // Applies pending updates now.
    void layoutIfNeeded();

    // --- for the automation interface ---------------------------------------------------------
    // The item's rectangle in viewport coordinates, scrolled into view first.
    QRect revealItem(int item);
    // A configured cell for the item even when it is off screen (the data source fills one);
    // give it back with endInspection.
    UICollectionViewCell* beginInspection(int item);
    void endInspection(UICollectionViewCell* cell);
    // The viewport receives taps.
    QWidget* tapTarget() const { return viewport(); }

    // --- keyboard ---------------------------------------------------------------------------------
    // The item the focus ring is on (-1: none yet).
    int focusedItem() const { return m_focusedItem; }
    // The item an arrow key leads to from `from` among items laid out in `frames` (content
    // coordinates): left and right step through the order, up and down go to the row above or
    // below, to the item nearest in x. `from` itself when there is none that way.
    static int neighbourItem(const std::vector<QRectF>& frames, int from, int key);

    double minimumLineSpacing() const { return m_layout.minimumLineSpacing; }
    void setMinimumLineSpacing(double value);
    double minimumInteritemSpacing() const { return m_layout.minimumInteritemSpacing; }
    void setMinimumInteritemSpacing(double value);
    double sectionInsetTop() const { return m_layout.sectionInset.top; }
    void setSectionInsetTop(double value);
    double sectionInsetLeft() const { return m_layout.sectionInset.left; }
    void setSectionInsetLeft(double value);
    double sectionInsetBottom() const { return m_layout.sectionInset.bottom; }
    void setSectionInsetBottom(double value);
    double sectionInsetRight() const { return m_layout.sectionInset.right; }
    void setSectionInsetRight(double value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    enum class Pending { None, Visible, All };
    void setNeedsLayout(Pending reconfigure);
    void computeFrames();
    void placeVisibleCells(bool reconfigureAll);
    UICollectionViewCell* requestCell(int item);
    void enqueue(UICollectionViewCell* cell);
    UICollectionViewCell* makeCell(const QString& reuseIdentifier);
    // How many cells of `itemSize` the view shows at its present size, with the rows kept ready
    // above and below.
    int cellsToFill(QSizeF itemSize) const;
    int itemAt(const QPoint& viewportPos) const;
    QSizeF sizeForItem(int item);

    void updateScrollIndicator();
    void placeFocusRing();
    void selectItem(int item);

    QWidget* m_indicator = nullptr; // a thin bar showing the scroll position
    QWidget* m_focusRing = nullptr; // drawn around the focused item while the grid has the focus
    int m_focusedItem = -1;
    UICollectionViewDataSource* m_dataSource = nullptr;
    UICollectionViewDelegate* m_delegate = nullptr;
    UICollectionViewFlowLayout m_layout;
    std::map<QString, CellFactory> m_factories;
    std::map<QString, std::vector<UICollectionViewCell*>> m_pool;
    std::map<int, UICollectionViewCell*> m_visible;
    std::set<int> m_reloadItems;
    std::vector<QRectF> m_frames;
    qreal m_contentHeight = 0;
    int m_count = 0;
    bool m_framesDirty = true;
    bool m_reloadAll = true;
    bool m_layoutScheduled = false;
    bool m_inLayout = false;
    int m_lastWidth = -1;
    // Tap and drag tracking.
    QPoint m_pressPos;
    int m_pressScroll = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};
