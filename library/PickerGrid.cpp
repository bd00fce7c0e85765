/*
 * Holds the stateless functions the picker screens call, from grid layout and fetching to loading
 * one photo and wording its failure.
 */
#include "PickerGrid.h"

#include "platform/photos/NSSortDescriptor.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHImageManager.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIGridSizing.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace PickerGrid {

QSizeF itemSize(const UICollectionView* grid)
{
    // A missing grid counts as width 0. A 375 point wide grid gives (375 − 48) / 3 = 109 points.
    return UIGridSizing::squareItem(grid ? grid->frame().width() : 0.0, 3, 16.0);
}

PHFetchResult<PHAsset> fetchNewestFirst(PHAssetMediaType mediaType)
{
    auto options = std::make_shared<PHFetchOptions>();
    options->setSortDescriptors({ NSSortDescriptor::sortDescriptorWithKeyAscending(QStringLiteral("creationDate"), false) });
    return PHAsset::fetchAssetsWithMediaTypeOptions(mediaType, options);
}

void showFetchResult(QLabel* lblMsg, UICollectionView* grid, std::size_t count)
{
    if (lblMsg)
        lblMsg->setHidden(count > 0);
    // Reloading makes the grid ask its data source again, so the caller stores the new result
    // before calling this.
    if (grid)
        grid->reloadData();
}

UIImagePtr loadFullSizeImage(const PHAssetPtr& asset, QString* error)
{
    auto options = std::make_shared<PHImageRequestOptions>();
    // The handler fills the locals below by reference, which requires the request to finish within
    // this function.
    options->setSynchronous(true);
    UIImagePtr result;
    // Used when the library reports no detail of its own.
    QString reason = QStringLiteral("the library gave no picture");
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, PHImageManagerMaximumSize, PHImageContentModeAspectFit, options,
        [&](UIImagePtr image, const QVariantMap& info) {
            result = std::move(image);
            const QString detail = info.value(PHImageErrorKey).toString();
            if (!detail.isEmpty())
                reason = detail;
        });
    // On success the caller's error text is left untouched.
    if (!result && error)
        *error = reason;
    return result;
}

std::int64_t wholeSeconds(double seconds)
{
    constexpr double kLimit = 9.0e18; // inside the range of a signed 64-bit integer
    // Converting a double outside the integer's range is undefined in C++, so NaN, infinities and
    // values from the limit up are caught before the cast.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= kLimit)
        return 0;
    // Truncation goes towards zero: 12.9 becomes 12.
    return static_cast<std::int64_t>(std::trunc(seconds));
}

QString unloadedPhotosText(std::size_t count)
{
    // Only exactly 1 takes the singular form.
    return count == 1 ? QStringLiteral("1 photo could not be loaded")
                      : QStringLiteral("%1 photos could not be loaded").arg(count);
}

QString describeAsset(const PHAssetPtr& asset)
{
    if (!asset)
        return QStringLiteral("(no item)");
    const QString name = asset->record().originalFilename;
    return name.isEmpty() ? asset->localIdentifier() : name;
}

} // namespace PickerGrid
