/*
 * Shows the library's videos in a grid and turns a tap into the opening of one of two video tools.
 * viewDidLoad queues the permission request, which leads to fetchVideos, and each listing result
 * replaces arrOfVideo and refreshes the grid. The tap handler stores selectedAsset before it
 * performs the segue, because prepareForSegue reads that field to fill the destination.
 */
#include "SelectVideosToCompress.h"

#include "ui_SelectVideosToCompress.h"

#include "app/VideoToolMode.h"
#include "library/CollectionViewCell.h"
#include "library/CommonUtils.h"
#include "library/GridThumbnail.h"
#include "library/LibraryListing.h"
#include "library/PickerGrid.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "video/CompressVideoScreen.h"
#include "video/ResizeVideoScreen.h"

TESS_REGISTER_SCREEN(SelectVideosToCompress)

namespace {
const QString kCellIdentifier = QStringLiteral("CollectionViewCellSelectVideos");
// The tap handler picks one of these two identifiers and prepareForSegue matches it again; an
// identifier known only to the first would open a screen without its video.
const QString kSegueCompressVideo = QStringLiteral("segue_compressVideo");
const QString kSegueResizeVideo = QStringLiteral("segue_resizeVideo");
} // namespace

void SelectVideosToCompress::viewDidLoad()
{
    UIViewController::viewDidLoad();
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The request runs in a later turn of the main queue, after viewDidLoad has returned, and is
    // tied to the screen only weakly.
    dispatch_async(dispatch_get_main_queue(), [weakSelf] {
        requestLibraryAccess(weakSelf, PermissionWording::Photos, [weakSelf] {
            if (auto self = std::dynamic_pointer_cast<SelectVideosToCompress>(weakSelf.lock()))
                self->fetchVideos();
        });
    });
}

void SelectVideosToCompress::fetchVideos()
{
    // Fetched off the main thread, and again as the library indexes more items.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    m_listing = LibraryListing::start(PHAssetMediaTypeVideo, [weakSelf](PHFetchResult<PHAsset> result) {
        if (auto self = std::dynamic_pointer_cast<SelectVideosToCompress>(weakSelf.lock())) {
            // The new list is stored before the grid is refreshed, so the item count and the cells
            // come from the same result.
            self->arrOfVideo = std::move(result);
            PickerGrid::showFetchResult(self->lblMsg, self->collectionViewSelectVideos, self->arrOfVideo.count());
        }
    });
}

void SelectVideosToCompress::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false);
}

void SelectVideosToCompress::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int SelectVideosToCompress::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(arrOfVideo.count());
}

UICollectionViewCell* SelectVideosToCompress::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(kCellIdentifier, indexPath);
    const PHAssetPtr asset = arrOfVideo.objectAtIndex(std::size_t(indexPath.item));
    if (!cell || !asset)
        return cell;
    if (cell->ivImage)
        showGridThumbnail(cell, asset, PickerGrid::itemSize(collectionView).width());
    // The label is written each time a cell is filled, since a reused cell still carries the
    // duration of another video.
    if (cell->lblTime)
        cell->lblTime->setText(CommonUtils::durationText(PickerGrid::wholeSeconds(asset->duration())));
    return cell;
}

void SelectVideosToCompress::collectionViewDidSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath)
{
    const PHAssetPtr asset = arrOfVideo.objectAtIndex(std::size_t(indexPath.item));
    if (!asset)
        return;
    // Must precede the segue; otherwise the tool would receive the previously chosen video, or
    // none on the first tap.
    selectedAsset = asset;
    // The mode is read at the moment of the tap, not when the picker opens.
    performSegueWithIdentifier(videoToolMode != 0 ? kSegueResizeVideo : kSegueCompressVideo);
}

QSizeF SelectVideosToCompress::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PickerGrid::itemSize(collectionView);
}

void SelectVideosToCompress::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    // Both branches hand over the same asset and differ only in the destination type; any other
    // identifier passes through with nothing set.
    const QString identifier = segue.identifier();
    if (identifier == kSegueCompressVideo) {
        if (auto* destination = segue.destination<CompressVideoScreen>())
            destination->selectedAsset = selectedAsset;
    } else if (identifier == kSegueResizeVideo) {
        if (auto* destination = segue.destination<ResizeVideoScreen>())
            destination->selectedAsset = selectedAsset;
    }
}
