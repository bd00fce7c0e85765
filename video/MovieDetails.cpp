/*
 * Reads a movie's thumbnail, duration and display size, and finds the file behind a photo library
 * asset. requestMovieFile yields just a URL, which the caller can pass to read. read and
 * displaySize share one size helper, so they agree on the size of a file.
 */
#include "MovieDetails.h"

#include "library/CommonUtils.h"
#include "platform/av/AVAsset.h"
#include "platform/av/CGGeometry.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/photos/PHImageManager.h"

#include <cmath>

namespace MovieDetails {

namespace {

// Only the first video track counts. A 1920 × 1080 track turned by 90 degrees transforms to -1080
// × 1920, and dropping the sign gives 1080 × 1920.
std::optional<DisplaySize> displaySizeOf(const AVAsset& asset)
{
    const std::vector<AVAssetTrackPtr> videos = asset.tracksWithMediaType(AVMediaTypeVideo);
    if (videos.empty())
        return std::nullopt;
    const CGSize shown = CGSizeApplyAffineTransform(videos.front()->naturalSize(), videos.front()->preferredTransform());
    return DisplaySize {static_cast<std::int64_t>(std::fabs(shown.width)), static_cast<std::int64_t>(std::fabs(shown.height))};
}

} // namespace

Details read(const NSURL& url)
{
    const AVURLAssetPtr asset = AVURLAsset::assetWithURL(url);
    Details details;
    details.url = url;
    details.thumbnail = CommonUtils::videoThumbnail(asset);
    const double seconds = CMTimeGetSeconds(asset->duration());
    // An invalid or indefinite time gives NaN or infinity, which callers could not cast to an
    // integer.
    details.durationSeconds = std::isfinite(seconds) ? seconds : 0.0;
    details.displaySize = displaySizeOf(*asset);
    return details;
}

std::optional<DisplaySize> displaySize(const NSURL& url)
{
    return displaySizeOf(*AVURLAsset::assetWithURL(url));
}

void requestMovieFile(const PHAssetPtr& asset, std::function<void(std::optional<NSURL> movie)> handler)
{
    if (!asset) {
        // The handler is queued even without an asset, so it does not run inside this call.
        dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT), [handler = std::move(handler)] { handler(std::nullopt); });
        return;
    }
    PHImageManager::defaultManager()->requestAVAssetForVideoOptionsResultHandler(
        asset, nullptr, [handler = std::move(handler)](AVAssetPtr movie, const QVariantMap&) {
            // The cast gives null for no movie and for one not backed by a single file, such as a
            // composition; both are reported as nothing.
            const auto fileMovie = std::dynamic_pointer_cast<const AVURLAsset>(movie);
            handler(fileMovie ? std::optional<NSURL>(fileMovie->URL()) : std::nullopt);
        });
}

} // namespace MovieDetails
