// CompressImageScreen: the photo compression tool. Shows the chosen photos with the size of a
// full-quality encoding of each; Done re-encodes every photo as JPEG at quality 0.25 under the
// progress overlay ("Compressing Images..." with a ring showing the share of photos done, and
// Cancel) and hands the records to CompressImagesPreview ("segue_previewCompressImage").
//
// The work is a PhotoCompressionJob, started when the screen first shows, on every core:
// - the grid shows a placeholder for each photo at once, then the photo as soon as its preview
//   is decoded (never decoded on the main thread); the compressed photos come with previews of
//   their own, so the preview screen's grid is complete when it slides in;
// - each size label stays empty until that photo's full-quality encoding is measured, then shows
//   its size (the same number again after scrolling away and back);
// - Cancel stops the run and drops every photo compressed so far (the run writes nothing but
//   memory); the screen stays as before Done, its labels go on filling in, and Done starts over.
//
// A photo that cannot be encoded, or whose JPEG data does not decode again, is left out (a
// console line says which); the run still ends at the preview with the others.
//
// Main thread only. photoJob() is the running job (null before the screen shows), for the
// application's way out (PhotoCompressionJob::anyRunInProgress / cancelRun).
#pragma once

#include "engine/photos/PhotoCompressionJob.h"
#include "photo/CompressedPhotoRecord.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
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

    ~CompressImageScreen() override;

    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

    PhotoCompressionJob* photoJob() const { return m_job.get(); }

public slots:
    void btnBack();
    void btnDone();

private:
    void startJob();
    void showCell(std::size_t item);
    void runFinished(std::vector<PhotoCompressionJob::Compressed> results);

    std::unique_ptr<PhotoCompressionJob> m_job;
    std::vector<UIImagePtr> m_shown;                  // per photo: the photo with its preview, once made
    std::vector<std::optional<qint64>> m_fullSizes;   // per photo: the full-quality length (-1: none)
};
