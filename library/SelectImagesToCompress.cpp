/*
 * Lets the user mark photos in a grid and passes their full-size images to the compression screen.
 * Control runs from viewDidLoad through the permission request to fetchPhotos, whose listing
 * callback replaces arrOfImages and refreshes the grid. Taps and mark-all edit arrOfSelectedAsset,
 * from which the cell badges and the Done button are derived. btnDone loads a copy of the marks in
 * the background, finishLoading stores the images on the main queue, and the segue it performs
 * makes prepareForSegue copy them to the destination.
 */
#include "SelectImagesToCompress.h"

#include "ui_SelectImagesToCompress.h"

#include "library/CollectionViewCell.h"
#include "library/CommonUtils.h"
#include "library/GridThumbnail.h"
#include "library/LibraryListing.h"
#include "library/PickerGrid.h"
#include "photo/CompressImageScreen.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

#include <algorithm>

TESS_REGISTER_SCREEN(SelectImagesToCompress)

namespace {
const QString kCellIdentifier = QStringLiteral("CollectionViewCellSelectImages");
// Used both to start the segue in finishLoading and to recognise it in prepareForSegue.
const QString kSegueCompressImages = QStringLiteral("segue_compressImages");
} // namespace

void SelectImagesToCompress::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // Nothing is marked yet when the view loads; updateDoneButton enables Done with the first
    // mark.
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setEnabled(false);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Queued so that viewDidLoad returns before the permission request runs. Both closures hold
    // the screen weakly, so a screen closed in the meantime is not kept alive and starts no fetch.
    dispatch_async(dispatch_get_main_queue(), [weakSelf] {
        requestLibraryAccess(weakSelf, PermissionWording::Photos, [weakSelf] {
            if (auto self = std::dynamic_pointer_cast<SelectImagesToCompress>(weakSelf.lock()))
                self->fetchPhotos();
        });
    });
}

void SelectImagesToCompress::fetchPhotos()
{
    // Fetched off the main thread, and again as the library indexes more items.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The screen owns the listing through m_listing, so the callback must not own the screen in
    // turn. Each delivery replaces the whole result, while the marks in arrOfSelectedAsset stay as
    // they are.
    m_listing = LibraryListing::start(PHAssetMediaTypeImage, [weakSelf](PHFetchResult<PHAsset> result) {
        if (auto self = std::dynamic_pointer_cast<SelectImagesToCompress>(weakSelf.lock())) {
            self->arrOfImages = std::move(result);
            PickerGrid::showFetchResult(self->lblMsg, self->collectionViewSelectImages, self->arrOfImages.count());
        }
    });
}

void SelectImagesToCompress::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false);
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setTintColor(UIColor::blueColor());
}

void SelectImagesToCompress::btnBack()
{
    arrOfSelectedAsset.clear();
    arrOfSelectedImages.clear();
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int SelectImagesToCompress::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(arrOfImages.count());
}

UICollectionViewCell* SelectImagesToCompress::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(kCellIdentifier, indexPath);
    const PHAssetPtr asset = arrOfImages.objectAtIndex(std::size_t(indexPath.item));
    // Without an asset the cell goes back as it was dequeued, with neither picture nor badge set
    // here.
    if (!cell || !asset)
        return cell;
    if (cell->ivImage)
        showGridThumbnail(cell, asset, PickerGrid::itemSize(collectionView).width());
    // Cells are reused, so the badge is set for both states; setting it only for marked photos
    // would leave an old mark on a recycled cell.
    if (cell->ivSelect)
        cell->ivSelect->setImage(isMarked(asset) ? selectImage() : unselectImage());
    return cell;
}

void SelectImagesToCompress::collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    const PHAssetPtr asset = arrOfImages.objectAtIndex(std::size_t(indexPath.item));
    if (!asset)
        return;
    // Compared with isEqual and not by pointer, so a mark still matches when a later fetch
    // delivers another object for the same photo.
    const auto marked = std::find_if(arrOfSelectedAsset.begin(), arrOfSelectedAsset.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
    // Erasing closes the gap and a new mark goes to the end: with A, B, C marked, tapping B leaves
    // A, C, and tapping it again gives A, C, B.
    if (marked != arrOfSelectedAsset.end())
        arrOfSelectedAsset.erase(marked);
    else
        arrOfSelectedAsset.push_back(asset);
    collectionView->reloadItemsAtIndexPaths({ indexPath });
    updateDoneButton();
}

bool SelectImagesToCompress::collectionViewMarkAllItems(UICollectionView* collectionView)
{
    // Skipping marked photos keeps each one in the list only once, which the tap handler relies on
    // because it erases a single entry. With C marked in a grid A, B, C, D the result is C, A, B,
    // D.
    for (std::size_t item = 0; item < arrOfImages.count(); ++item)
        if (const PHAssetPtr asset = arrOfImages.objectAtIndex(item); asset && !isMarked(asset))
            arrOfSelectedAsset.push_back(asset);
    collectionView->reloadData();
    updateDoneButton();
    return true;
}

QSizeF SelectImagesToCompress::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PickerGrid::itemSize(collectionView);
}

bool SelectImagesToCompress::isMarked(const PHAssetPtr& asset) const
{
    return std::any_of(arrOfSelectedAsset.begin(), arrOfSelectedAsset.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
}

// The state is computed from the list, not toggled, so this has to run after every change of the
// marks while the picker stays open.
void SelectImagesToCompress::updateDoneButton()
{
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setEnabled(!arrOfSelectedAsset.empty());
}

void SelectImagesToCompress::btnDone()
{
    // Without a mark the chain would load nothing and end in the error message of finishLoading
    // with a count of 0.
    if (arrOfSelectedAsset.empty())
        return;
    ProgressHUD::show();
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The chain works on its own copy of the marks; the overlay keeps the user from changing
    // them meanwhile, and the images come back to the main queue in one piece.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [weakSelf, assets = arrOfSelectedAsset] {
        std::vector<UIImagePtr> images;
        images.reserve(assets.size());
        std::size_t unloaded = 0;
        // Loading one after another keeps the marking order, and failures leave no gap. If B of A,
        // B, C fails, images holds A, C, unloaded is 1 and the log speaks of photo 2.
        for (std::size_t position = 0; position < assets.size(); ++position) {
            QString error;
            if (UIImagePtr image = PickerGrid::loadFullSizeImage(assets[position], &error)) {
                images.push_back(std::move(image));
            } else {
                ++unloaded;
                Console::log(QStringLiteral("Error: photo %1 (%2) could not be loaded: %3")
                                 .arg(position + 1)
                                 .arg(PickerGrid::describeAsset(assets[position]), error));
            }
        }
        dispatch_async(dispatch_get_main_queue(), [weakSelf, images = std::move(images), unloaded]() mutable {
            auto self = std::dynamic_pointer_cast<SelectImagesToCompress>(weakSelf.lock());
            // The overlay does not belong to the screen, so it is taken down here too; otherwise
            // it would stay up after the screen has gone.
            if (!self) {
                ProgressHUD::dismiss();
                return;
            }
            self->finishLoading(std::move(images), unloaded);
        });
    });
}

void SelectImagesToCompress::finishLoading(std::vector<UIImagePtr> images, std::size_t unloaded)
{
    arrOfSelectedImages = std::move(images);
    if (arrOfSelectedImages.empty()) {
        // Nothing to work on: stay here and say why.
        ProgressHUD::showErrorWithStatus(PickerGrid::unloadedPhotosText(unloaded));
        return;
    }
    // The loading overlay goes first and the count of failures is shown last, so that this dismiss
    // cannot remove the message.
    ProgressHUD::dismiss();
    performSegueWithIdentifier(kSegueCompressImages);
    if (unloaded > 0)
        ProgressHUD::showErrorWithStatus(PickerGrid::unloadedPhotosText(unloaded));
}

void SelectImagesToCompress::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != kSegueCompressImages)
        return;
    if (auto* destination = segue.destination<CompressImageScreen>())
        destination->arrOfSelectedImages = arrOfSelectedImages;
}
