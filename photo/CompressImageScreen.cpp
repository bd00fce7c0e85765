#include "CompressImageScreen.h"

#include "ui_CompressImageScreen.h"

#include "library/CollectionViewCell.h"
#include "photo/CompressImagesPreview.h"
#include "photo/PhotoCompression.h"
#include "photo/PhotoGrid.h"
#include "photo/PhotoSizeTexts.h"
#include "platform/dispatch/Dispatch.h"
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
        // The platform keeps the encoding, so a cell shown again costs no new encoding.
        const QByteArray data = UIImageJPEGRepresentation(image, kSizeLabelQuality);
        cell->lblSize->setText(data.isEmpty() ? QString() : wholeSizeText(data.size()));
    }
    return cell;
}

QSizeF CompressImageScreen::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PhotoGrid::itemSize(collectionView);
}

void CompressImageScreen::btnDone()
{
    ProgressHUD::showWithStatus(QStringLiteral("Compressing Images..."));
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [weakSelf, images = arrOfSelectedImages] {
        std::vector<CompressedPhotoRecord> records = compressPhotos(images);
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
