/*
 * Supplies the photo finder's traits to the shared screen and starts its scan from a background
 * fetch that ends in runScan.
 */
#include "FindDuplicateImageScreen.h"

#include "ui_FindDuplicateImageScreen.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateImageScreen)

FindDuplicateImageScreen::FindDuplicateImageScreen()
    : DuplicateFinderScreen({QStringLiteral("CollectionViewCellDuplicateImages"), QStringLiteral("Find Duplicate Images."),
                             PermissionWording::Photos, DuplicateFinder::AssetURLForm::JPG, DuplicateScan::Media::Photo})
{
}

void FindDuplicateImageScreen::startScan()
{
    // The fetch waits for the library's first index, off the main thread.
    const auto self = std::static_pointer_cast<FindDuplicateImageScreen>(retainedSelf());
    // The captured self keeps the screen alive until this block has run.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [self] {
        PHPhotoLibrary::waitUntilIndexed();
        self->assets.clear();
        self->arrayID.clear();
        auto options = std::make_shared<PHFetchOptions>();
        // Ascending order puts the oldest photo at position 0 of the fetch, and these positions
        // are the ones the scan's pairs and arrayID refer to.
        options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending(QStringLiteral("creationDate"), true)};
        self->runScan(PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, options));
    });
}
