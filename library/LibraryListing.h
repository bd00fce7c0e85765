// LibraryListing: a picker's list of library items that follows the library — fetched off the
// main thread, newest first, and fetched again whenever the library reports changes (while a
// large library is being indexed, its items arrive batch by batch), so the picker is usable at
// once and fills in as the index grows.
//
// Contract
// - start(): fetches now; each result is handed to `apply` on the main queue, in order, the
//   newest last. Changes reported while a fetch runs are merged into one more fetch after it.
// - `apply` is never called after the listing has gone (release it with the screen).
// - Main thread for start(); `apply` runs on the main thread.
#pragma once

#include "platform/photos/PHAsset.h"
#include "platform/photos/PHPhotoLibrary.h"

#include <functional>
#include <memory>

class LibraryListing : public PHPhotoLibraryChangeObserver, public std::enable_shared_from_this<LibraryListing> {
public:
    using Apply = std::function<void(PHFetchResult<PHAsset> result)>;
    static std::shared_ptr<LibraryListing> start(PHAssetMediaType mediaType, Apply apply);
    ~LibraryListing() override;

    void photoLibraryDidChange() override;

    LibraryListing(PHAssetMediaType mediaType, Apply apply);

private:
    void fetch();

    PHAssetMediaType m_mediaType;
    Apply m_apply;
    bool m_fetching = false;   // main thread
    bool m_again = false;      // main thread: a change came while fetching
};
