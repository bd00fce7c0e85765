/*
 * Gathers what a change block asks for into the PendingChanges of the running thread; no file is
 * copied or deleted here. runChange in PHPhotoLibrary.cpp sets the pointer just before the block,
 * clears it right after, and then works from the gathered lists.
 */
#include "PHAssetChangeRequest.h"

#include "PendingChanges.h"
#include "platform/foundation/Console.h"

PendingChanges*& PendingChanges::current()
{
    thread_local PendingChanges* changes = nullptr;
    return changes;
}

namespace {

PendingChanges* changesOrLog(const char* request)
{
    PendingChanges* changes = PendingChanges::current();
    if (!changes)
        Console::log(QStringLiteral("Photo library: %1 outside a change block is ignored").arg(QLatin1String(request)));
    return changes;
}

} // namespace

PHAssetChangeRequestPtr PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(const NSURL& fileURL)
{
    PendingChanges* changes = changesOrLog("creationRequestForAssetFromVideoAtFileURL");
    if (!changes)
        return nullptr;
    if (!fileURL.isFileURL()) {
        // One entry in errors makes runChange refuse the whole change, valid requests of the same
        // block included.
        changes->errors << QStringLiteral("%1 is not a file URL").arg(fileURL.absoluteString());
        return nullptr;
    }
    changes->newVideos.push_back(fileURL);
    return std::make_shared<PHAssetChangeRequest>(fileURL);
}

void PHAssetChangeRequest::deleteAssets(const PHFetchResult<PHAsset>& assets)
{
    deleteAssets(assets.allObjects());
}

void PHAssetChangeRequest::deleteAssets(const std::vector<PHAssetPtr>& assets)
{
    PendingChanges* changes = changesOrLog("deleteAssets");
    if (!changes)
        return;
    // Null elements are dropped here because liveRecordsOf dereferences the deletions without
    // checking.
    for (const PHAssetPtr& asset : assets)
        if (asset)
            changes->deletions.push_back(asset);
}
