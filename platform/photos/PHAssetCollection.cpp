/*
 * Serves the one built-in album from a static object: a fetch checks access, type and subtype,
 * then wraps that album in a result.
 */
#include "PHAssetCollection.h"

#include "PHPhotoLibrary.h"

namespace {

bool accessGranted()
{
    const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    return status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited;
}

} // namespace

PHFetchResult<PHAssetCollection> PHAssetCollection::fetchAssetCollectionsWithTypeSubtypeOptions(
    PHAssetCollectionType type, PHAssetCollectionSubtype subtype, const PHFetchOptionsPtr&)
{
    // Built on the first call, even one that then returns nothing. Sharing one object lets callers
    // compare albums by pointer across fetches.
    static const PHAssetCollectionPtr videos = std::make_shared<const PHAssetCollection>(
        QStringLiteral("5F3A1C2E-0D7B-4E8A-9C61-2B4D8E0F7A19/L0/040"), QStringLiteral("Videos"),
        PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos);
    if (!accessGranted() || type != PHAssetCollectionTypeSmartAlbum)
        return {};
    if (subtype != PHAssetCollectionSubtypeSmartAlbumVideos && subtype != PHAssetCollectionSubtypeAny)
        return {};
    return PHFetchResult<PHAssetCollection>(std::vector<PHAssetCollectionPtr>{videos});
}
