// PHAssetCollection: a group of library items. The library has one smart album, "Videos"
// (PHAssetCollectionTypeSmartAlbum, PHAssetCollectionSubtypeSmartAlbumVideos): all its videos.
//
// fetchAssetCollectionsWithTypeSubtypeOptions(SmartAlbum, SmartAlbumVideos or Any, options)
// gives that album (the same object every time); any other type or subtype gives an empty
// result. Like asset fetches, it gives nothing until access is granted. The options'
// sort descriptors do not apply to collections and are ignored.
//
// Selector mapping: fetchAssetCollectionsWithType:subtype:options: →
// fetchAssetCollectionsWithTypeSubtypeOptions.
//
// Thread: any. Collections are immutable.
#pragma once

#include "PHAsset.h"

#include <QString>

class PHAssetCollection {
public:
    QString localIdentifier() const { return m_localIdentifier; }
    QString localizedTitle() const { return m_title; }
    PHAssetCollectionType assetCollectionType() const { return m_type; }
    PHAssetCollectionSubtype assetCollectionSubtype() const { return m_subtype; }

    static PHFetchResult<PHAssetCollection> fetchAssetCollectionsWithTypeSubtypeOptions(
        PHAssetCollectionType type, PHAssetCollectionSubtype subtype, const PHFetchOptionsPtr& options);

    PHAssetCollection(QString localIdentifier, QString title, PHAssetCollectionType type, PHAssetCollectionSubtype subtype)
        : m_localIdentifier(std::move(localIdentifier))
        , m_title(std::move(title))
        , m_type(type)
        , m_subtype(subtype)
    {
    }

private:
    QString m_localIdentifier;
    QString m_title;
    PHAssetCollectionType m_type;
    PHAssetCollectionSubtype m_subtype;
};
