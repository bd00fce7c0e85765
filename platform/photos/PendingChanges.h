// PendingChanges: what the change block running on this thread has asked for (internal to
// platform/photos). PHPhotoLibrary sets it around the block; PHAssetChangeRequest adds to it.
#pragma once

#include "PHAsset.h"
#include "platform/foundation/NSURL.h"

#include <QStringList>
#include <vector>

struct PendingChanges {
    std::vector<NSURL> newVideos;
    std::vector<PHAssetPtr> deletions;
    QStringList errors;   // requests that cannot be carried out: the change fails as a whole

    // The change block running on this thread, or nullptr.
    static PendingChanges*& current();
};
