// CompressImageScreen: the photo compression tool. Shows the chosen photos with the size of a
// full-quality encoding of each; Done re-encodes every photo as JPEG at quality 0.25 on a
// background queue, under the progress overlay, and hands the records to
// CompressImagesPreview ("segue_previewCompressImage").
//
// Main thread only (the run itself works on a copy of the photo list off the main thread and
// hands its records back on the main queue). A photo that cannot be encoded, or whose JPEG data
// does not decode again, is left out (a console line says which); the run still ends at the
// preview with the others.
#pragma once

#include "photo/CompressedPhotoRecord.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <vector>

class CompressImageScreen : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // the chosen photos at full size, in marking order (set by the picker before the screen shows)
    std::vector<UIImagePtr> arrOfSelectedImages;
    // the results of the last run, one per photo that compressed, in the same order
    std::vector<CompressedPhotoRecord> arrOfCompressImage;
    Outlet<UICollectionView> collectionViewCompressImage {this, "collectionViewCompressImage"};

    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

public slots:
    void btnBack();
    void btnDone();
};
