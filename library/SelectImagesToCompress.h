// SelectImagesToCompress: the picker of several photos to compress.
//
// A grid of the library's photos, newest first. A tap marks or unmarks a photo; the marks are
// kept in the order they were made. Done (enabled only while something is marked) loads every
// marked photo at full size on a background queue under the progress overlay and hands the
// images, in marking order, to CompressImageScreen ("segue_compressImages"). A photo the library
// cannot deliver is left out and the user is told how many were ("2 photos could not be
// loaded"); when none could be loaded the picker stays. Back forgets the marks.
//
// Main thread only; the loading works on a copy of the marked list and hands the images back on
// the main queue.
#pragma once

#include "library/LibraryListing.h"

#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

#include <vector>

class SelectImagesToCompress : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // all photos of the library, newest first (empty until the fetch has run)
    PHFetchResult<PHAsset> arrOfImages;
    // the marked photos, in marking order
    std::vector<PHAssetPtr> arrOfSelectedAsset;
    // the full-size images of the marked photos, in the same order; rebuilt by every Done
    std::vector<UIImagePtr> arrOfSelectedImages;
    Outlet<UICollectionView> collectionViewSelectImages {this, "collectionViewSelectImages"};
    Outlet<QLabel> lblMsg {this, "lblMsg"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    // Ctrl+A: marks every photo not marked yet, in grid order after the ones already marked.
    bool collectionViewMarkAllItems(UICollectionView* collectionView) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

public slots:
    void btnBack();
    void btnDone();

private:
    void fetchPhotos();
    bool isMarked(const PHAssetPtr& asset) const;
    void updateDoneButton();
    void finishLoading(std::vector<UIImagePtr> images, std::size_t unloaded);

    std::shared_ptr<LibraryListing> m_listing;
};
