#include "FindDuplicateImageScreen.h"

#include "ui_FindDuplicateImageScreen.h"

#include "platform/photos/PHFetchOptions.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateImageScreen)

FindDuplicateImageScreen::FindDuplicateImageScreen()
    : DuplicateFinderScreen({QStringLiteral("CollectionViewCellDuplicateImages"), QStringLiteral("Find Duplicate Images."),
                             PermissionWording::Photos, DuplicateFinder::AssetURLForm::JPG, DuplicateScan::Media::Photo})
{
}

void FindDuplicateImageScreen::startScan()
{
    assets.clear();
    arrayID.clear();
    auto options = std::make_shared<PHFetchOptions>();
    options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending(QStringLiteral("creationDate"), true)};
    const PHFetchResult<PHAsset> photos = PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, options);
    runScan(photos);
}
