// PHImageManager: pictures and movies of library items.
//
// requestImageForAssetTargetSizeContentModeOptionsResultHandler(asset, targetSize, contentMode,
//                                                              options, resultHandler)
// - targetSize in pixels. The image keeps the item's proportions and is never larger than the
//   item: AspectFit gives the largest size that fits inside targetSize, AspectFill the smallest
//   that covers it (nothing is cropped). PHImageManagerMaximumSize (or a target as large as the
//   item) gives the full-size picture.
// - Photos are upright (EXIF orientation applied). A video gives a still of its first frame,
//   upright as the movie's rotation says.
// - Small pictures are cached (memory, then disk under the caches folder) by file, size,
//   modification time and pixel size: a repeated 300 × 300 request costs well under a
//   millisecond, and a changed file gets a new picture. JPEG is decoded at the DCT scale
//   closest above the size asked for.
// - A full-size photo is checked (the whole file is read and its structure verified) but
//   decoded only when its pixels are used (UIImage's lazy decoding), so holding many costs
//   little memory.
// - resultHandler(image, info) is called exactly once per request. image is nullptr when the
//   item cannot give a picture (damaged or missing file, a picture too large to decode); then
//   info["PHImageErrorKey"] holds the reason. info["PHImageResultIsDegradedKey"] is always
//   false: one final picture is delivered, whatever the delivery mode.
// - options->synchronous(): the handler has run, on the calling thread, when the call returns.
//   Otherwise the call returns at once and the handler runs on a library thread (never the main
//   thread). Without options the request is asynchronous. Network access does not apply (the
//   library is local).
//
// cancelImageRequest(requestID)
// - An asynchronous request that has not started yet is dropped: its handler still runs once,
//   with a null image and info["PHImageCancelledKey"] = true, without any decoding. A request
//   already under way or finished is not affected. Grids cancel the request of a cell that is
//   reused for another item, so fast scrolling does not queue work for items long gone.
//
// requestAVAssetForVideoOptionsResultHandler(asset, options, resultHandler)
// - resultHandler(avAsset, info) once, on a library thread: an AVURLAsset whose URL() is the
//   item's readable file, or nullptr (with info["PHImageErrorKey"]) for a photo or a missing
//   file.
//
// Thread: any.
#pragma once

#include "PHAsset.h"
#include "PhotosTypes.h"
#include "platform/av/AVAsset.h"
#include "platform/graphics/UIImage.h"

#include <QSizeF>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

class PHImageRequestOptions {
public:
    bool synchronous() const { return m_synchronous; }
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }
    PHImageRequestOptionsDeliveryMode deliveryMode() const { return m_deliveryMode; }
    void setDeliveryMode(PHImageRequestOptionsDeliveryMode mode) { m_deliveryMode = mode; }
    bool isNetworkAccessAllowed() const { return m_networkAccessAllowed; }
    void setNetworkAccessAllowed(bool allowed) { m_networkAccessAllowed = allowed; }

private:
    bool m_synchronous = false;
    PHImageRequestOptionsDeliveryMode m_deliveryMode = PHImageRequestOptionsDeliveryModeOpportunistic;
    bool m_networkAccessAllowed = false;
};
using PHImageRequestOptionsPtr = std::shared_ptr<const PHImageRequestOptions>;

// No settings: movies are always the original file.
class PHVideoRequestOptions {
};
using PHVideoRequestOptionsPtr = std::shared_ptr<const PHVideoRequestOptions>;

using PHImageRequestID = std::int32_t;
using PHImageResultHandler = std::function<void(UIImagePtr result, const QVariantMap& info)>;
using PHVideoResultHandler = std::function<void(AVAssetPtr asset, const QVariantMap& info)>;

inline const QString PHImageErrorKey = QStringLiteral("PHImageErrorKey");
inline const QString PHImageResultIsDegradedKey = QStringLiteral("PHImageResultIsDegradedKey");
inline const QString PHImageResultRequestIDKey = QStringLiteral("PHImageResultRequestIDKey");
inline const QString PHImageCancelledKey = QStringLiteral("PHImageCancelledKey");
inline constexpr PHImageRequestID PHInvalidImageRequestID = 0;

class PHImageManager {
public:
    static std::shared_ptr<PHImageManager> defaultManager();

    PHImageRequestID requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        const PHAssetPtr& asset, QSizeF targetSize, PHImageContentMode contentMode,
        const PHImageRequestOptionsPtr& options, PHImageResultHandler resultHandler);

    void cancelImageRequest(PHImageRequestID requestID);

    PHImageRequestID requestAVAssetForVideoOptionsResultHandler(
        const PHAssetPtr& asset, const PHVideoRequestOptionsPtr& options, PHVideoResultHandler resultHandler);
};
