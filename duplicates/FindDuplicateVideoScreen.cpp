/*
 * Supplies the video finder's traits to the shared screen and starts its scan from the videos
 * album. startScan only moves to a global queue; scanVideos then waits, looks up the album and
 * ends in either runScan or finishEmptyScan.
 */
#include "FindDuplicateVideoScreen.h"

#include "ui_FindDuplicateVideoScreen.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/photos/PHAssetCollection.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateVideoScreen)

FindDuplicateVideoScreen::FindDuplicateVideoScreen()
    : DuplicateFinderScreen({QStringLiteral("CollectionViewCellDuplicateVideos"), QStringLiteral("Find Duplicate Videos."),
                             PermissionWording::Videos, DuplicateFinder::AssetURLForm::MOV, DuplicateScan::Media::Video})
{
}

void FindDuplicateVideoScreen::startScan()
{
    const auto self = std::static_pointer_cast<FindDuplicateVideoScreen>(retainedSelf());
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT), [self] { self->scanVideos(); });
}

void FindDuplicateVideoScreen::scanVideos()
{
    PHPhotoLibrary::waitUntilIndexed();
    const PHAssetCollectionPtr album = PHAssetCollection::fetchAssetCollectionsWithTypeSubtypeOptions(
        PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos, nullptr).firstObject();
    // This exit comes before the lists are emptied, so assets and arrayID are not touched off the
    // main thread when there is no album.
    if (!album) {
        const auto self = std::static_pointer_cast<FindDuplicateVideoScreen>(retainedSelf());
        // finishEmptyScan changes the overlay and lblMsg, so it has to go back to the main queue.
        dispatch_async(dispatch_get_main_queue(), [self] { self->finishEmptyScan(); });
        return;
    }
    assets.clear();
    arrayID.clear();
    auto options = std::make_shared<PHFetchOptions>();
    options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending(QStringLiteral("creationDate"), true)};
    const PHFetchResult<PHAsset> videos = PHAsset::fetchAssetsInAssetCollectionOptions(album, options);
    runScan(videos);
}
