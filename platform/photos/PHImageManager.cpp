/*
 * Turns library items into pictures and movie objects, on background queues unless a picture is
 * asked for synchronously. An asynchronous picture request enters g_waiting before it is queued;
 * either the queued job or cancelImageRequest takes the number out, and whichever is first decides
 * between decoding and reporting a cancellation. Movie requests share the number counter but do
 * not enter the set, so cancelling one has no effect.
 */
#include "PHImageManager.h"

#include "AssetPictures.h"
#include "PhotoLibraryCore.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace {

// Starts at 1 because 0 is PHInvalidImageRequestID.
std::atomic<PHImageRequestID> g_nextRequest{1};

// Asynchronous requests not started yet; cancelling one removes it.
std::mutex g_waitingMutex;
std::unordered_set<PHImageRequestID> g_waiting;

// True when the request was still waiting (it starts now); false when it was cancelled.
bool startWaiting(PHImageRequestID request)
{
    std::lock_guard lock(g_waitingMutex);
    // erase returns 1 while the number is still there and 0 once cancelImageRequest has taken it;
    // the mutex lets only one side win.
    return g_waiting.erase(request) > 0;
}

dispatch_queue_t libraryQueue()
{
    return dispatch_get_global_queue(QOS_CLASS_USER_INITIATED);
}

// Pictures are decoded one a core. A grid asks for a screenful at once; decoding them all at
// the same time would not finish sooner, and would leave the main thread a thin share of the
// processor while it draws.
dispatch_queue_t pictureQueue()
{
    static const dispatch_queue_t queue = dispatch_queue_create_limited("photos.pictures", QThread::idealThreadCount(), QOS_CLASS_USER_INITIATED);
    return queue;
}

QVariantMap infoFor(PHImageRequestID request, const QString& error)
{
    QVariantMap info;
    info.insert(PHImageResultRequestIDKey, request);
    info.insert(PHImageResultIsDegradedKey, false);
    if (!error.isEmpty())
        info.insert(PHImageErrorKey, error);
    return info;
}

} // namespace

std::shared_ptr<PHImageManager> PHImageManager::defaultManager()
{
    static const auto manager = std::make_shared<PHImageManager>();
    return manager;
}

PHImageRequestID PHImageManager::requestImageForAssetTargetSizeContentModeOptionsResultHandler(
    const PHAssetPtr& asset, QSizeF targetSize, PHImageContentMode contentMode,
    const PHImageRequestOptionsPtr& options, PHImageResultHandler resultHandler)
{
    const PHImageRequestID request = g_nextRequest++;
    // The handler is needed on the cancelled path too, and the next statement moves resultHandler
    // away, so the copy has to come first.
    const PHImageResultHandler resultHandlerCopy = resultHandler;
    auto work = [asset, targetSize, contentMode, request, handler = std::move(resultHandler)] {
        QString error;
        UIImagePtr image;
        if (!asset) {
            error = QStringLiteral("no asset");
        } else {
            const auto core = PhotoLibraryCore::sharedOpen();
            image = pictureOfAsset(asset->record(), targetSize, contentMode, core ? &core->thumbnails() : nullptr, &error);
            if (!image && error.isEmpty())
                error = QStringLiteral("no picture for %1").arg(asset->localIdentifier());
        }
        if (handler)
            handler(image, infoFor(request, image ? QString() : error));
    };
    if (options && options->synchronous()) {
        // Runs without entering g_waiting, so a synchronous request cannot be cancelled.
        work();
        return request;
    }
    {
        // The number must be in the set before the job is queued: a job that started first would
        // not find it and would report itself cancelled.
        std::lock_guard lock(g_waitingMutex);
        g_waiting.insert(request);
    }
    dispatch_async(pictureQueue(), [request, work = std::move(work), handler = resultHandlerCopy] {
        if (startWaiting(request)) {
            work();
            return;
        }
        // A cancelled request carries PHImageErrorKey as well, so a handler that treats the two
        // differently has to test PHImageCancelledKey.
        QVariantMap info = infoFor(request, QStringLiteral("cancelled"));
        info.insert(PHImageCancelledKey, true);
        if (handler)
            handler(nullptr, info);
    });
    return request;
}

void PHImageManager::cancelImageRequest(PHImageRequestID requestID)
{
    std::lock_guard lock(g_waitingMutex);
    // Erasing an unknown or already started number does nothing. The handler is not called from
    // here but by the queued job when its turn comes.
    g_waiting.erase(requestID);
}

PHImageRequestID PHImageManager::requestAVAssetForVideoOptionsResultHandler(
    const PHAssetPtr& asset, const PHVideoRequestOptionsPtr&, PHVideoResultHandler resultHandler)
{
    const PHImageRequestID request = g_nextRequest++;
    dispatch_async(libraryQueue(), [asset, request, handler = std::move(resultHandler)] {
        QString error;
        AVAssetPtr movie;
        if (!asset || asset->mediaType() != PHAssetMediaTypeVideo) {
            error = QStringLiteral("not a video");
        } else if (!NSFileManager::fileExistsAtPath(asset->filePath())) {
            error = QStringLiteral("the file %1 is missing").arg(asset->filePath());
        } else {
            movie = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(asset->filePath()));
        }
        if (handler)
            handler(movie, infoFor(request, error));
    });
    return request;
}
