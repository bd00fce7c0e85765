#include "PHImageManager.h"

#include "AssetPictures.h"
#include "PhotoLibraryCore.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"

#include <atomic>

namespace {

std::atomic<PHImageRequestID> g_nextRequest{1};

dispatch_queue_t libraryQueue()
{
    return dispatch_get_global_queue(QOS_CLASS_USER_INITIATED);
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
    auto work = [asset, targetSize, contentMode, request, handler = std::move(resultHandler)] {
        QString error;
        UIImagePtr image;
        if (!asset) {
            error = QStringLiteral("no asset");
        } else {
            const auto core = PhotoLibraryCore::shared();
            image = pictureOfAsset(asset->record(), targetSize, contentMode, core ? &core->thumbnails() : nullptr, &error);
            if (!image && error.isEmpty())
                error = QStringLiteral("no picture for %1").arg(asset->localIdentifier());
        }
        if (handler)
            handler(image, infoFor(request, image ? QString() : error));
    };
    if (options && options->synchronous())
        work();
    else
        dispatch_async(libraryQueue(), std::move(work));
    return request;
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
