#include "FindDuplicateImageScreen.h"

#include "ui_FindDuplicateImageScreen.h"

#include "platform/photos/PHFetchOptions.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateImageScreen)

FindDuplicateImageScreen::FindDuplicateImageScreen()
    : DuplicateFinderScreen({QStringLiteral("CollectionViewCellDuplicateImages"), QStringLiteral("Find Duplicate Images."),
                             PermissionWording::Photos, DuplicateFinder::AssetURLForm::JPG})
{
}

void FindDuplicateImageScreen::startScan()
{
    imagesArr.clear();
    assets.clear();
    arrayID.clear();
    auto options = std::make_shared<PHFetchOptions>();
    options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending(QStringLiteral("creationDate"), true)};
    const PHFetchResult<PHAsset> photos = PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, options);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    loadImages(photos, [weakSelf] {
        // Called on the main thread by a task that holds the screen.
        const auto self = weakSelf.lock();
        const double side = DuplicateFinder::scanTargetSide(self ? self->view()->frame().width() : 0);
        return QSizeF(side, side);
    });
}
