// PHAssetChangeRequest: what a change block of PHPhotoLibrary::performChangesCompletionHandler
// asks for. Only valid inside a change block (on the thread running it); outside one the
// request is ignored, logged, and nullptr returned.
//
// - creationRequestForAssetFromVideoAtFileURL(fileURL): a new video made from a copy of the
//   movie file (the file itself is left where it is). The change fails when the file is not a
//   readable movie.
// - deleteAssets(assets): the items leave the library (their files go to the Trash) once the
//   user confirms. Items already deleted are skipped.
//
// Thread: the change block's.
#pragma once

#include "PHAsset.h"
#include "platform/foundation/NSURL.h"

#include <memory>
#include <vector>

class PHAssetChangeRequest;
using PHAssetChangeRequestPtr = std::shared_ptr<PHAssetChangeRequest>;

class PHAssetChangeRequest {
public:
    static PHAssetChangeRequestPtr creationRequestForAssetFromVideoAtFileURL(const NSURL& fileURL);
    static void deleteAssets(const PHFetchResult<PHAsset>& assets);
    static void deleteAssets(const std::vector<PHAssetPtr>& assets);

    // The file the new item is made from.
    const NSURL& fileURL() const { return m_fileURL; }

    explicit PHAssetChangeRequest(NSURL fileURL)
        : m_fileURL(std::move(fileURL))
    {
    }

private:
    NSURL m_fileURL;
};
