/*
 * Wraps an asset's indexed record as its single resource without opening the file; anything but a
 * video counts as a photo.
 */
#include "PHAssetResource.h"

std::vector<PHAssetResourcePtr> PHAssetResource::assetResourcesForAsset(const PHAssetPtr& asset)
{
    if (!asset)
        return {};
    const PHAssetResourceType type = asset->mediaType() == PHAssetMediaTypeVideo ? PHAssetResourceTypeVideo : PHAssetResourceTypePhoto;
    return {std::make_shared<const PHAssetResource>(type, asset->record().originalFilename, asset->localIdentifier())};
}
