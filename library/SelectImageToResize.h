// SelectImageToResize: the picker of one photo to resize.
//
// A grid of the library's photos, newest first. A tap chooses the photo, loads it at full size
// on a background queue (no overlay) and hands it to ResizeImageScreen ("segue_resizeImage").
// While a chosen photo is loading, further taps are ignored, so one tap opens one tool screen.
// A photo the library cannot deliver is not handed on; the user is told it could not be loaded.
//
// Main thread only; the loaded image comes back on the main queue.
#pragma once

#include "library/LibraryListing.h"

#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

class SelectImageToResize : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // all photos of the library, newest first (empty until the fetch has run)
    PHFetchResult<PHAsset> arrOfImage;
    // the last chosen photo, and its full-size image
    PHAssetPtr selectedAsset;
    UIImagePtr selectedImage = UIImage::emptyImage();
    Outlet<UICollectionView> collectionViewSelectImageToResize {this, "collectionViewSelectImageToResize"};
    Outlet<QLabel> lblMsg {this, "lblMsg"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

public slots:
    void btnBack();

private:
    void fetchPhotos();
    bool m_loading = false;

    std::shared_ptr<LibraryListing> m_listing;
};
