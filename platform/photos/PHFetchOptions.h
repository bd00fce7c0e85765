// PHFetchOptions: how a fetch is ordered. Made by the caller, read by the fetch; not changed by
// the library. Share it freely once filled in (the library only reads it).
//
//   auto options = std::make_shared<PHFetchOptions>();
//   options->sortDescriptors = { NSSortDescriptor::sortDescriptorWithKeyAscending("creationDate", false) };
//   auto photos = PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, options);
//
// Without options (or without sort descriptors) fetches come oldest first by creation date.
// Items with the same creation date keep one stable order (the order they were indexed in).
#pragma once

#include "NSSortDescriptor.h"

#include <memory>
#include <vector>

class PHFetchOptions {
public:
    std::vector<NSSortDescriptor> sortDescriptors;

    void setSortDescriptors(std::vector<NSSortDescriptor> descriptors) { sortDescriptors = std::move(descriptors); }
};

using PHFetchOptionsPtr = std::shared_ptr<const PHFetchOptions>;
