// What the video screens read from a movie file and from the photo library, behind a header
// without movie types, so that screen code (which includes the UI layer) never needs the AV
// headers.
//
// Thread: any; every function works on the calling thread (decoding and probing included), so
// screens call them off the main thread and hand the result to the main queue.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace MovieDetails {

// A frame size in pixels as the viewer sees it (the track's rotation applied), each side the
// absolute value truncated toward zero.
struct DisplaySize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Details {
    NSURL url;
    UIImagePtr thumbnail;                    // CommonUtils::videoThumbnail: frame at 1/60 s, else the placeholder
    double durationSeconds = 0;              // 0 for an unreadable file
    std::optional<DisplaySize> displaySize;  // empty without a video track
};

// Reads the details of the movie file at `url`.
Details read(const NSURL& url);

// The display size of the first video track of the movie at `url`: its natural size with the
// track's preferred transform applied, sides made positive and truncated. Empty when the file
// has no video track.
std::optional<DisplaySize> displaySize(const NSURL& url);

// Asks the photo library for the movie of `asset` and calls `handler` once, on a library
// thread (never the main thread), with the file of a file-based movie, or with nothing (no movie, a photo, a missing
// file, or no asset at all).
void requestMovieFile(const PHAssetPtr& asset, std::function<void(std::optional<NSURL> movie)> handler);

} // namespace MovieDetails
