/*
 * Fills a grid cell in two stages, placeholder first and library picture later. Three fields on
 * the cell carry the state between calls: the item shown, the pending request and a ticket.
 * Starting a new request cancels the old one and raises the ticket, and a late picture is dropped
 * on the main queue when its ticket no longer matches.
 */
#include "GridThumbnail.h"

#include "library/CommonUtils.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/photos/PHImageManager.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

int gridThumbnailPixels(double pointSide, double devicePixelRatio)
{
    constexpr int kSmallest = 300;
    constexpr int kStep = 100;
    const double pixels = pointSide * devicePixelRatio;
    // Written as a negated comparison so that NaN also yields the smallest size.
    if (!(pixels > kSmallest))
        return kSmallest;
    // The cap comes before the conversion to int, which keeps huge values in range. A 180 point
    // cell at ratio 2 has 360 pixels and asks for 400; the cap of 8192 rounds up to 8200.
    return int(std::ceil(std::min(pixels, 8192.0) / kStep)) * kStep;
}

int gridThumbnailPixels(double pointSide)
{
    // Without an application object the ratio counts as 1.
    return gridThumbnailPixels(pointSide, qApp ? qApp->devicePixelRatio() : 1.0);
}

void showGridThumbnail(CollectionViewCell* cell, const PHAssetPtr& asset, double pointSide)
{
    if (!cell || !cell->ivImage)
        return;
    // Configured again for the item it shows (a mark changed): the picture, or its request, stays.
    const QString item = asset ? asset->localIdentifier() : QString();
    // An empty identifier never matches, so a call without an asset always resets the cell.
    if (!item.isEmpty() && cell->thumbnailItem == item)
        return;
    cell->thumbnailItem = item;
    const auto manager = PHImageManager::defaultManager();
    if (cell->thumbnailRequest != PHInvalidImageRequestID)
        manager->cancelImageRequest(cell->thumbnailRequest);
    cell->thumbnailRequest = PHInvalidImageRequestID;
    // Cancelling cannot recall a picture already queued for the main thread; the changed ticket
    // makes that block return without effect.
    const quint64 ticket = ++cell->thumbnailTicket;
    cell->ivImage->setImage(placeholderImage());
    if (!asset)
        return;

    const int pixels = gridThumbnailPixels(pointSide);
    QPointer<CollectionViewCell> weakCell(cell);
    auto options = std::make_shared<PHImageRequestOptions>();
    options->setSynchronous(false);
    const PHImageRequestID request = manager->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, QSizeF(pixels, pixels), PHImageContentModeAspectFit, options,
        [weakCell, ticket](UIImagePtr image, const QVariantMap&) {
            if (!image)
                return;
            dispatch_async(dispatch_get_main_queue(), [weakCell, ticket, image = std::move(image)] {
                if (!weakCell || weakCell->thumbnailTicket != ticket || !weakCell->ivImage)
                    return;
                // The request is done, so the next reuse of the cell has nothing to cancel.
                weakCell->thumbnailRequest = PHInvalidImageRequestID;
                weakCell->ivImage->setImage(image);
            });
        });
    // Storing the number after the call is in time: the block that clears it is queued on the main
    // thread and cannot run before this function returns.
    cell->thumbnailRequest = request;
}
