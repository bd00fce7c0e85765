// PHAsset: one item of the photo library (a photo or a movie file in the library folder).
//
// - Immutable snapshot of the item as indexed: later changes to the library do not change an
//   asset object; a new fetch gives the current state.
// - Identity: while anyone holds an asset, every fetch returns that same object for the same
//   library item, so `a == b` on the shared pointers and a->isEqual(b) agree.
// - localIdentifier has the form "UUID/L0/001" and stays the same across runs.
// - Fetches run on the calling thread (a few milliseconds for 100 000 items; the items
//   themselves are made when read from the result). They return nothing until the user has
//   granted access (PHPhotoLibrary authorization).
// - Thread: any.
//
// Selector mapping: fetchAssetsWithMediaType:options: → fetchAssetsWithMediaTypeOptions,
// fetchAssetsInAssetCollection:options: → fetchAssetsInAssetCollectionOptions,
// fetchAssetsWithALAssetURLs:options: → fetchAssetsWithALAssetURLsOptions.
#pragma once

#include "AssetRecord.h"
#include "PHFetchOptions.h"
#include "PHFetchResult.h"
#include "PhotosTypes.h"
#include "platform/foundation/NSURL.h"

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

class PHAsset;
class PHAssetCollection;
using PHAssetPtr = std::shared_ptr<const PHAsset>;
using PHAssetCollectionPtr = std::shared_ptr<const PHAssetCollection>;

class PHAsset {
public:
    QString localIdentifier() const { return m_record.localIdentifier(); }
    PHAssetMediaType mediaType() const { return m_record.mediaType; }
    QDateTime creationDate() const { return m_record.creationDate(); }
    // Upright size in pixels (EXIF orientation or the movie's rotation applied).
    std::size_t pixelWidth() const { return std::size_t(m_record.pixelWidth); }
    std::size_t pixelHeight() const { return std::size_t(m_record.pixelHeight); }
    // Seconds; 0 for photos.
    double duration() const { return m_record.duration; }

    // The same library item (compares local identifiers; null is equal to nothing).
    bool isEqual(const PHAssetPtr& other) const { return other && *this == *other; }
    friend bool operator==(const PHAsset& a, const PHAsset& b) { return a.m_record.uuid == b.m_record.uuid; }

    // Photos or videos (PHAssetMediaTypeImage / PHAssetMediaTypeVideo), ordered by the
    // options' "creationDate" sort descriptor (oldest first without one).
    static PHFetchResult<PHAsset> fetchAssetsWithMediaTypeOptions(PHAssetMediaType mediaType, const PHFetchOptionsPtr& options);
    // The items of a collection from PHAssetCollection (the smart album of videos).
    static PHFetchResult<PHAsset> fetchAssetsInAssetCollectionOptions(const PHAssetCollectionPtr& collection, const PHFetchOptionsPtr& options);
    // The items named by asset-library URLs "assets-library://asset/asset.JPG?id=<first piece
    // of the local identifier>&ext=JPG" (the ".MOV"/"MOV" form alike; the extension part and
    // its spelling, "ext=JPG" or "extJPG", do not matter). URLs naming nothing, or items
    // already deleted, are left out; each item comes once, in the order of the URLs unless the
    // options sort them.
    static PHFetchResult<PHAsset> fetchAssetsWithALAssetURLsOptions(const std::vector<NSURL>& assetURLs, const PHFetchOptionsPtr& options);

    // For the platform (image manager, changes, automation): the indexed facts, the file.
    const AssetRecord& record() const { return m_record; }
    QString filePath() const { return m_record.path; }

    // Made by the library only.
    explicit PHAsset(AssetRecord record)
        : m_record(std::move(record))
    {
    }

private:
    AssetRecord m_record;
};

