/*
 * Runs a repeating cycle: fetch on a background queue, deliver on the main queue, then fetch again
 * if a change was reported meanwhile. Two flags used on the main thread keep one fetch running at
 * a time.
 */
#include "LibraryListing.h"

#include "library/PickerGrid.h"
#include "platform/dispatch/Dispatch.h"

std::shared_ptr<LibraryListing> LibraryListing::start(PHAssetMediaType mediaType, Apply apply)
{
    // The object must be owned by a shared pointer before fetch() runs, since fetch() takes a weak
    // pointer to itself.
    auto listing = std::make_shared<LibraryListing>(mediaType, std::move(apply));
    PHPhotoLibrary::registerChangeObserver(listing);
    listing->fetch();
    return listing;
}

LibraryListing::LibraryListing(PHAssetMediaType mediaType, Apply apply)
    : m_mediaType(mediaType)
    , m_apply(std::move(apply))
{
}

LibraryListing::~LibraryListing()
{
    PHPhotoLibrary::unregisterChangeObserver(this);
}

void LibraryListing::photoLibraryDidChange()
{
    if (m_fetching) {
        m_again = true;
        return;
    }
    fetch();
}

void LibraryListing::fetch()
{
    m_fetching = true;
    // Cleared as the fetch begins, so only changes reported from here on ask for another.
    m_again = false;
    std::weak_ptr<LibraryListing> weakSelf = weak_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [weakSelf, mediaType = m_mediaType] {
        PHFetchResult<PHAsset> result = PickerGrid::fetchNewestFirst(mediaType);
        dispatch_async(dispatch_get_main_queue(), [weakSelf, result = std::move(result)]() mutable {
            // This strong reference keeps the listing alive through the block, even if the apply
            // action releases the screen's own.
            const auto self = weakSelf.lock();
            if (!self)
                return;
            self->m_fetching = false;
            self->m_apply(std::move(result));
            if (self->m_again)
                self->fetch();
        });
    });
}
