/*
 * Lets the user pick one photo and passes it at full size to the resize screen. Loading the view
 * leads to the access request, which starts a listing whose results replace the array behind the
 * grid. A tap loads the photo on a background queue, returns to the main queue to store it, and
 * then performs the segue that hands it over.
 */
#include "SelectImageToResize.h"

#include "ui_SelectImageToResize.h"

#include "library/CollectionViewCell.h"
#include "library/CommonUtils.h"
#include "library/GridThumbnail.h"
#include "library/LibraryListing.h"
#include "library/PickerGrid.h"
#include "photo/ResizeImageScreen.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(SelectImageToResize)

namespace {
const QString kCellIdentifier = QStringLiteral("CollectionViewCellSelectImageToResize");
const QString kSegueResizeImage = QStringLiteral("segue_resizeImage");
} // namespace

void SelectImageToResize::viewDidLoad()
{
    UIViewController::viewDidLoad();
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Queued rather than called directly, so the access request starts after viewDidLoad has
    // returned.
    dispatch_async(dispatch_get_main_queue(), [weakSelf] {
        requestLibraryAccess(weakSelf, PermissionWording::Photos, [weakSelf] {
            if (auto self = std::dynamic_pointer_cast<SelectImageToResize>(weakSelf.lock()))
                self->fetchPhotos();
        });
    });
}

void SelectImageToResize::fetchPhotos()
{
    // Fetched off the main thread, and again as the library indexes more items.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The screen owns the listing and the listing owns this action, so a strong capture would form
    // a cycle and keep both alive. Holding the listing in a member keeps the updates coming for as
    // long as the screen exists.
    m_listing = LibraryListing::start(PHAssetMediaTypeImage, [weakSelf](PHFetchResult<PHAsset> result) {
        if (auto self = std::dynamic_pointer_cast<SelectImageToResize>(weakSelf.lock())) {
            // Stored before the grid reloads, because the count and the cells are both read from
            // this array.
            self->arrOfImage = std::move(result);
            PickerGrid::showFetchResult(self->lblMsg, self->collectionViewSelectImageToResize, self->arrOfImage.count());
        }
    });
}

void SelectImageToResize::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false);
}

void SelectImageToResize::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int SelectImageToResize::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    // Cells look up their asset by index in the same array, so the count and the valid indexes
    // agree.
    return int(arrOfImage.count());
}

UICollectionViewCell* SelectImageToResize::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(kCellIdentifier, indexPath);
    const PHAssetPtr asset = arrOfImage.objectAtIndex(std::size_t(indexPath.item));
    // The thumbnail size follows the item size the layout uses, so the picture requested suits the
    // cell on screen.
    if (cell && asset && cell->ivImage)
        showGridThumbnail(cell, asset, PickerGrid::itemSize(collectionView).width());
    return cell;
}

void SelectImageToResize::collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath)
{
    const PHAssetPtr asset = arrOfImage.objectAtIndex(std::size_t(indexPath.item));
    // While one photo loads, further taps are ignored; otherwise two loads could finish and each
    // perform the segue.
    if (!asset || m_loading)
        return;
    selectedAsset = asset;
    m_loading = true;
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The full-size load blocks its thread, so it runs off the main one. The asset is captured by
    // value and does not depend on the array, which a library change may replace meanwhile.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [weakSelf, asset] {
        QString error;
        UIImagePtr image = PickerGrid::loadFullSizeImage(asset, &error);
        if (!image)
            Console::log(QStringLiteral("Error: photo %1 could not be loaded: %2").arg(PickerGrid::describeAsset(asset), error));
        dispatch_async(dispatch_get_main_queue(), [weakSelf, image = std::move(image)] {
            // If the screen has gone during the load, the picture is simply dropped.
            auto self = std::dynamic_pointer_cast<SelectImageToResize>(weakSelf.lock());
            if (!self)
                return;
            // Reset before the outcome is examined, so the user can tap again after a failed load
            // too.
            self->m_loading = false;
            if (!image) {
                ProgressHUD::showErrorWithStatus(PickerGrid::unloadedPhotosText(1));
                return;
            }
            // Must be set before the segue is performed, since prepareForSegue reads it from this
            // member.
            self->selectedImage = image;
            self->performSegueWithIdentifier(kSegueResizeImage);
        });
    });
}

QSizeF SelectImageToResize::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PickerGrid::itemSize(collectionView);
}

void SelectImageToResize::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != kSegueResizeImage)
        return;
    // The destination is checked for its type, and nothing is handed over if it is not a resize
    // screen.
    if (auto* destination = segue.destination<ResizeImageScreen>())
        destination->selectedImage = selectedImage;
}
