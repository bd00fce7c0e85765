/*
 * Shows the compressed photos and saves them to the photo library or offers them in the share
 * sheet. Saving is a chain of single steps: btnSave resets the state, saveStep starts one write,
 * and its completion returns over the main queue to imageDidFinishSavingWithErrorContextInfo,
 * which advances index and calls saveStep again. Between steps the chain lives only in index,
 * m_failedSaves, m_stopSaving and m_saveJob. Sharing works on a copy of the records in the
 * background.
 */
#include "CompressImagesPreview.h"

#include "ui_CompressImagesPreview.h"

#include "app/HomeScreen.h"
#include "library/CollectionViewCell.h"
#include "photo/PhotoGrid.h"
#include "photo/PhotoSizeTexts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/photos/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIEventLog.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressImagesPreview)

int CompressImagesPreview::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(arrOfCompressImage.size());
}

UICollectionViewCell* CompressImagesPreview::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(QStringLiteral("CollectionViewCellCompressImagePreview"), indexPath);
    if (!cell || indexPath.item < 0 || size_t(indexPath.item) >= arrOfCompressImage.size())
        return cell;
    const CompressedPhotoRecord& record = arrOfCompressImage[size_t(indexPath.item)];
    if (cell->ivImage)
        cell->ivImage->setImage(compressedPhotoImage(record));
    if (cell->lblSize)
        cell->lblSize->setText(fractionalSizeText(compressedPhotoSize(record)));
    return cell;
}

// A tap on a photo has no effect on this screen.
void CompressImagesPreview::collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath&)
{
}

QSizeF CompressImagesPreview::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PhotoGrid::itemSize(collectionView);
}

void CompressImagesPreview::btnSave()
{
    ProgressHUD::showWithStatus(QStringLiteral("Saving Images..."));
    // Each Save begins again at the first photo, also after a run that was stopped halfway.
    index = 0;
    m_failedSaves = 0;
    // A stopped run leaves the flag set, so it is cleared before the new job is registered;
    // otherwise the first step would stop at once.
    m_stopSaving->store(false);
    // The stop closure holds the flag and not the screen, so it neither keeps the screen alive nor
    // depends on it.
    m_saveJob = RunningJobs::begin({.title = QStringLiteral("Saving photos"),
                                    .askBeforeQuit = true,
                                    .stop = [flag = m_stopSaving] { flag->store(true); }});
    saveStep();
}

void CompressImagesPreview::saveStep()
{
    const qint64 count = qint64(arrOfCompressImage.size());
    // A stop takes effect between photos, never during a write, and one that comes after the last
    // photo counts as a normal end. With index 3, one failure and 5 photos the log says 2 of 5
    // saved.
    if (index < count && m_stopSaving->load()) {
        Console::log(QStringLiteral("Saving stopped: %1 of %2 photos saved").arg(index - m_failedSaves).arg(count));
        ProgressHUD::dismiss();
        m_saveJob.reset();
        return;
    }
    // An empty list ends here on the first call, as 0 >= 0. The overlay is dismissed before the
    // failure message, which would otherwise be removed with it.
    if (index >= count) {
        m_saveJob.reset();
        ProgressHUD::dismiss();
        if (m_failedSaves > 0)
            ProgressHUD::showErrorWithStatus(saveFailureText(m_failedSaves, count));
        return;
    }
    UIEventLog::record(QStringLiteral("imageSave"), {{"index", index}});
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The completion hops to the main queue before it touches the screen's state. If the screen
    // has gone, the chain ends there and only the overlay is taken down.
    UIImageWriteToSavedPhotosAlbum(compressedPhotoImage(arrOfCompressImage[size_t(index)]),
        [weakSelf](const UIImagePtr& image, const QString& error) {
            dispatch_async(dispatch_get_main_queue(), [weakSelf, image, error] {
                if (auto self = std::dynamic_pointer_cast<CompressImagesPreview>(weakSelf.lock()))
                    self->imageDidFinishSavingWithErrorContextInfo(image, error);
                else
                    ProgressHUD::dismiss();
            });
        });
}

void CompressImagesPreview::imageDidFinishSavingWithErrorContextInfo(const UIImagePtr&, const QString& error)
{
    // index still points at the photo just written, so it is recorded here and advanced only at
    // the end; the log counts from 1, making index 0 photo 1.
    UIEventLog::record(QStringLiteral("imageSaved"), {{"index", index}, {"ok", error.isEmpty()}});
    // A failure is counted and logged but does not break the chain; the remaining photos are still
    // tried.
    if (!error.isEmpty()) {
        ++m_failedSaves;
        Console::log(QStringLiteral("Error: photo %1 was not saved: %2").arg(index + 1).arg(error));
    }
    ++index;
    saveStep();
}

QString CompressImagesPreview::saveFailureText(qint64 failed, qint64 total)
{
    return QStringLiteral("%1 of %2 photos could not be saved").arg(failed).arg(total);
}

void CompressImagesPreview::btnShare()
{
    ProgressHUD::showWithStatus(QStringLiteral("Preparing To Share..."));
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The records are copied into the closure, so the background work does not read the screen's
    // own list.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [weakSelf, records = arrOfCompressImage] {
        std::vector<UIActivityItem> items;
        items.reserve(records.size());
        for (const CompressedPhotoRecord& record : records) {
            UIImagePtr image = compressedPhotoImage(record);
            // An image that cannot be obtained is replaced by an empty one, so the sheet gets one
            // item per record.
            items.emplace_back(image ? std::move(image) : UIImage::emptyImage());
        }
        dispatch_async(dispatch_get_main_queue(), [weakSelf, items = std::move(items)]() mutable {
            // Comes before the check of the screen, so the overlay disappears even when there is
            // no screen left to present the sheet.
            ProgressHUD::dismiss();
            auto self = weakSelf.lock();
            if (!self)
                return;
            auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities(std::move(items));
            // A popover needs an anchor: here a strip 300 high across the top of the view. Without
            // a popover controller the sheet is presented as it is.
            if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
                popover->sourceView = self->view();
                popover->sourceRect = QRectF(0, 0, self->view()->frame().width(), 300);
            }
            self->presentViewController(sheet, true);
        });
    });
}

void CompressImagesPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
