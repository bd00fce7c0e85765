// CompressImageScreen: the photo compression tool. Shows the chosen photos with the size of a
// full-quality encoding of each; Done re-encodes every photo as JPEG at quality 0.25 on a
// background queue, under the progress overlay ("Compressing Images..." with a ring showing the
// share of photos done), and hands the records to CompressImagesPreview
// ("segue_previewCompressImage").
//
// Size labels: each photo's full-quality encoding is made once, on a global queue, the first
// time its cell is configured, one after another on a serial queue; the label stays empty until that encoding is done and then shows
// its size (a cell scrolled away and back shows the same number at once).
//
// Main thread only (the encodings and the run work on shared, immutable images off the main
// thread and hand their results back on the main queue). A photo that cannot be encoded, or whose JPEG data
// does not decode again, is left out (a console line says which); the run still ends at the
// preview with the others.
#pragma once

#include "photo/CompressedPhotoRecord.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <optional>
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

private:
    void requestSizeLabel(int item);
    void showSizeLabel(int item);

    // Per photo: the full-quality encoding's length once known (-1: it could not be encoded).
    std::vector<std::optional<qint64>> m_fullSizes;
    std::vector<bool> m_sizeRequested;
    dispatch_queue_t m_sizeQueue; // serial: the encodings run one after another
};
