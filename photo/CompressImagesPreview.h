// CompressImagesPreview: the compressed photos in a grid with the compressed size of each;
// save them all to the library, share them, or go home.
//
// Save: under the overlay "Saving Images...", the photos are saved strictly one after another in
// grid order, each only after the library reported the previous one. When every report is in the
// overlay goes; if any photo failed, the overlay's error text says how many (details on the
// console). Each save and each report is written to the UI event log ("imageSave",
// "imageSaved" with the index). Share: the share items are built on a background queue under "Preparing To Share...",
// then the share sheet offers one image per record.
// Quitting while a save runs asks first ("Saving photos"); stopping lets the photo being written
// finish and saves no more.
//
// Main thread only; the library's reports arrive on its own threads and are handed to the main
// queue before `index` is touched.
#pragma once

#include "photo/CompressedPhotoRecord.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <atomic>
#include <memory>
#include <vector>

class CompressImagesPreview : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // one record per compressed photo (set by CompressImageScreen before the screen shows)
    std::vector<CompressedPhotoRecord> arrOfCompressImage;
    // position of the next photo to save during a save run
    qint64 index = 0;
    Outlet<UICollectionView> collectionviewCompressImagePreview {this, "collectionviewCompressImagePreview"};

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

    // The library's report that the photo at `index` was saved (`error` empty) or not; goes on
    // with the next. Main thread.
    void imageDidFinishSavingWithErrorContextInfo(const UIImagePtr& image, const QString& error);

    // The text the overlay shows after a save run in which `failed` of `total` photos could not be
    // saved (failed > 0).
    static QString saveFailureText(qint64 failed, qint64 total);

public slots:
    void btnSave();
    void btnShare();
    void btnHome();

private:
    void saveStep();
    qint64 m_failedSaves = 0;
    // The save run while it lasts: quitting stops it after the photo being written.
    RunningJobs::JobHandle m_saveJob;
    std::shared_ptr<std::atomic<bool>> m_stopSaving = std::make_shared<std::atomic<bool>>(false);
};
