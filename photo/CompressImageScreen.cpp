#include "CompressImageScreen.h"

#include "ui_CompressImageScreen.h"

#include "library/CollectionViewCell.h"
#include "photo/CompressImagesPreview.h"
#include "photo/PhotoCompression.h"
#include "photo/PhotoGrid.h"
#include "photo/PhotoSizeTexts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressImageScreen)

namespace {
constexpr double kSizeLabelQuality = 1.0;
}

void CompressImageScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setTintColor(UIColor::blueColor());
}

void CompressImageScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int CompressImageScreen::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(arrOfSelectedImages.size());
}

UICollectionViewCell* CompressImageScreen::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(QStringLiteral("CollectionViewCellCompressImage"), indexPath);
    if (!cell || indexPath.item < 0 || size_t(indexPath.item) >= arrOfSelectedImages.size())
        return cell;
    const UIImagePtr& image = arrOfSelectedImages[size_t(indexPath.item)];
    if (cell->ivImage)
        cell->ivImage->setImage(image);
    if (cell->lblSize) {
        cell->lblSize->setText(QString());
        requestSizeLabel(indexPath.item);
        const std::optional<qint64> bytes = m_fullSizes[size_t(indexPath.item)];
        if (bytes && *bytes >= 0)
            cell->lblSize->setText(wholeSizeText(*bytes));
    }
    return cell;
}

void CompressImageScreen::requestSizeLabel(int item)
{
    const size_t count = arrOfSelectedImages.size();
    if (m_fullSizes.size() != count) {
        m_fullSizes.assign(count, std::nullopt);
        m_sizeRequested.assign(count, false);
    }
    if (m_sizeRequested[size_t(item)])
        return;
    m_sizeRequested[size_t(item)] = true;
    // One encoding at a time: a dozen full-size encodings at once would take every core (and
    // memory) from the window for seconds.
    if (!m_sizeQueue)
        m_sizeQueue = dispatch_queue_create("CompressImageScreen.sizeLabels", QOS_CLASS_USER_INITIATED);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_async(m_sizeQueue, [weakSelf, item, image = arrOfSelectedImages[size_t(item)]] {
        // The platform keeps the encoding, so the compression run does not pay for it again.
        const QByteArray data = UIImageJPEGRepresentation(image, kSizeLabelQuality);
        const qint64 bytes = data.isEmpty() ? -1 : qint64(data.size());
        dispatch_async(dispatch_get_main_queue(), [weakSelf, item, image, bytes] {
            auto self = std::dynamic_pointer_cast<CompressImageScreen>(weakSelf.lock());
            if (!self || size_t(item) >= self->arrOfSelectedImages.size() || self->arrOfSelectedImages[size_t(item)] != image)
                return;
            self->m_fullSizes[size_t(item)] = bytes;
            self->showSizeLabel(item);
        });
    });
}

void CompressImageScreen::showSizeLabel(int item)
{
    UICollectionView* grid = collectionViewCompressImage;
    auto* cell = grid ? qobject_cast<CollectionViewCell*>(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(item, 0))) : nullptr;
    const std::optional<qint64> bytes = m_fullSizes[size_t(item)];
    if (cell && cell->lblSize && bytes && *bytes >= 0)
        cell->lblSize->setText(wholeSizeText(*bytes));
}

QSizeF CompressImageScreen::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PhotoGrid::itemSize(collectionView);
}

void CompressImageScreen::btnDone()
{
    const QString status = QStringLiteral("Compressing Images...");
    ProgressHUD::showProgress(0.0, status);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Closing the window asks first; quitting waits for the run (it keeps nothing on disk).
    RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Photo compression"), .askBeforeQuit = true});
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [weakSelf, status, job, images = arrOfSelectedImages] {
        std::vector<CompressedPhotoRecord> records = compressPhotos(images, [status](size_t done, size_t total) {
            const double fraction = double(done) / double(total);
            dispatch_async(dispatch_get_main_queue(), [status, fraction] {
                // Only while this run's overlay is up.
                const ProgressHUD::State hud = ProgressHUD::state();
                if (hud.visible && hud.progress && hud.text == status)
                    ProgressHUD::showProgress(fraction, status);
            });
        });
        job->end();
        dispatch_async(dispatch_get_main_queue(), [weakSelf, records = std::move(records)]() mutable {
            ProgressHUD::dismiss();
            auto self = std::dynamic_pointer_cast<CompressImageScreen>(weakSelf.lock());
            if (!self)
                return;
            self->arrOfCompressImage = std::move(records);
            self->performSegueWithIdentifier(QStringLiteral("segue_previewCompressImage"));
        });
    });
}

void CompressImageScreen::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != QLatin1String("segue_previewCompressImage"))
        return;
    if (auto* preview = segue.destination<CompressImagesPreview>())
        preview->arrOfCompressImage = arrOfCompressImage;
}
