// SelectVideosToCompress: the picker of one video, for the video compression and the video
// resize tools.
//
// A grid of the library's videos, newest first, each with its duration. A tap chooses the video
// and at once opens the tool the home screen asked for (videoToolMode): 0 → CompressVideoScreen
// ("segue_compressVideo"), anything else → ResizeVideoScreen ("segue_resizeVideo"); the library
// item itself is handed on, nothing is loaded here.
//
// Main thread only.
#pragma once

#include "library/LibraryListing.h"

#include "platform/photos/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

class SelectVideosToCompress : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // all videos of the library, newest first (empty until the fetch has run)
    PHFetchResult<PHAsset> arrOfVideo;
    // the last chosen video
    PHAssetPtr selectedAsset;
    Outlet<UICollectionView> collectionViewSelectVideos {this, "collectionViewSelectVideos"};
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
    void fetchVideos();

    std::shared_ptr<LibraryListing> m_listing;
};
