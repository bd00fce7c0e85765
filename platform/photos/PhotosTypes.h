// The Photos framework's plain values: media types, authorization statuses, content modes,
// delivery modes, collection types. Header only; any thread.
#pragma once

#include <QSizeF>

enum PHAssetMediaType {
    PHAssetMediaTypeUnknown = 0,
    PHAssetMediaTypeImage = 1,
    PHAssetMediaTypeVideo = 2,
    PHAssetMediaTypeAudio = 3,
};

enum PHAuthorizationStatus {
    PHAuthorizationStatusNotDetermined = 0,
    PHAuthorizationStatusRestricted = 1,
    PHAuthorizationStatusDenied = 2,
    PHAuthorizationStatusAuthorized = 3,
    PHAuthorizationStatusLimited = 4,
};

enum PHImageContentMode {
    // The whole picture fits inside the target size.
    PHImageContentModeAspectFit = 0,
    // The picture covers the target size (it is not cropped; one side may be longer).
    PHImageContentModeAspectFill = 1,
    PHImageContentModeDefault = PHImageContentModeAspectFit,
};

enum PHImageRequestOptionsDeliveryMode {
    PHImageRequestOptionsDeliveryModeOpportunistic = 0,
    PHImageRequestOptionsDeliveryModeHighQualityFormat = 1,
    PHImageRequestOptionsDeliveryModeFastFormat = 2,
};

enum PHAssetCollectionType {
    PHAssetCollectionTypeAlbum = 1,
    PHAssetCollectionTypeSmartAlbum = 2,
    PHAssetCollectionTypeMoment = 3,
};

enum PHAssetCollectionSubtype {
    PHAssetCollectionSubtypeSmartAlbumVideos = 202,
    PHAssetCollectionSubtypeSmartAlbumUserLibrary = 209,
    PHAssetCollectionSubtypeAny = 0x7FFFFFFF,
};

// Target size meaning "the full-size picture".
inline const QSizeF PHImageManagerMaximumSize(-1, -1);
