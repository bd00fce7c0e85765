// PHAssetResource: the data behind a library item. Each item has one resource, its file:
// originalFilename is the file's name when it was indexed (e.g. "IMG_0042.JPG").
//
// Selector mapping: assetResourcesForAsset: → assetResourcesForAsset.
// Thread: any. Resources are immutable.
#pragma once

#include "PHAsset.h"

#include <QString>
#include <memory>
#include <vector>

enum PHAssetResourceType {
    PHAssetResourceTypePhoto = 1,
    PHAssetResourceTypeVideo = 2,
};

class PHAssetResource;
using PHAssetResourcePtr = std::shared_ptr<const PHAssetResource>;

class PHAssetResource {
public:
    // The item's resources: one for any asset, none for a null one.
    static std::vector<PHAssetResourcePtr> assetResourcesForAsset(const PHAssetPtr& asset);

    PHAssetResourceType type() const { return m_type; }
    QString originalFilename() const { return m_originalFilename; }
    QString assetLocalIdentifier() const { return m_assetLocalIdentifier; }

    PHAssetResource(PHAssetResourceType type, QString originalFilename, QString assetLocalIdentifier)
        : m_type(type)
        , m_originalFilename(std::move(originalFilename))
        , m_assetLocalIdentifier(std::move(assetLocalIdentifier))
    {
    }

private:
    PHAssetResourceType m_type;
    QString m_originalFilename;
    QString m_assetLocalIdentifier;
};
