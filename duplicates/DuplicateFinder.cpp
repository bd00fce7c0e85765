#include "DuplicateFinder.h"

#include "platform/photos/PHPhotoLibrary.h"

#include <QStringList>

#include <algorithm>
#include <unordered_set>

namespace DuplicateFinder {

namespace {

// The position an identifier names, when it is the plain decimal text of a passed position.
std::optional<std::size_t> positionOf(const std::string& identifier, const std::vector<bool>& passed)
{
    if (identifier.empty() || identifier.size() > 18)
        return std::nullopt;
    if (identifier.size() > 1 && identifier.front() == '0')
        return std::nullopt;
    std::size_t value = 0;
    for (char c : identifier) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::size_t(c - '0');
    }
    if (value >= passed.size() || !passed[value])
        return std::nullopt;
    return value;
}

} // namespace

QSizeF itemSize(double gridWidth)
{
    const double side = std::max(0.0, (gridWidth - 36) * 0.5);
    return QSizeF(side, side);
}

double scanTargetSide(double viewWidth)
{
    return std::max(1.0, (viewWidth - 30) * 0.5);
}

std::optional<QString> assetURLText(const QString& localIdentifier, AssetURLForm form)
{
    const QStringList pieces = localIdentifier.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString ext = form == AssetURLForm::JPG ? QStringLiteral("JPG") : QStringLiteral("MOV");
    return QStringLiteral("assets-library://asset/asset.") + ext + QStringLiteral("?id=") + pieces.first()
        + QStringLiteral("&ext") + ext;
}

std::vector<NSURL> assetURLs(const std::vector<PHAssetPtr>& assets, AssetURLForm form)
{
    std::vector<NSURL> urls;
    urls.reserve(assets.size());
    for (const PHAssetPtr& asset : assets) {
        if (!asset)
            continue;
        if (const std::optional<QString> text = assetURLText(asset->localIdentifier(), form))
            if (std::optional<NSURL> url = NSURL::URLWithString(*text))
                urls.push_back(std::move(*url));
    }
    return urls;
}

std::vector<PHAssetPtr> assetsGoneFromLibrary(const std::vector<PHAssetPtr>& assets, AssetURLForm form)
{
    // Without access every fetch comes back empty, which says nothing about what is there.
    const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    if (status != PHAuthorizationStatusAuthorized && status != PHAuthorizationStatusLimited)
        return {};
    std::vector<PHAssetPtr> named;
    for (const PHAssetPtr& asset : assets)
        if (asset && !assetURLs({asset}, form).empty())
            named.push_back(asset);
    const std::vector<PHAssetPtr> remaining = PHAsset::fetchAssetsWithALAssetURLsOptions(assetURLs(named, form), nullptr).allObjects();
    std::vector<PHAssetPtr> gone;
    for (const PHAssetPtr& asset : named) {
        const bool stillThere = std::any_of(remaining.begin(), remaining.end(),
            [&](const PHAssetPtr& other) { return asset->isEqual(other); });
        if (!stillThere)
            gone.push_back(asset);
    }
    return gone;
}

std::string identifierForPosition(std::size_t position)
{
    return std::to_string(position);
}

std::vector<int> positionsOfPairs(const std::vector<ImageSimilarityPair>& pairs, const std::vector<bool>& passed)
{
    std::vector<int> positions;
    std::unordered_set<std::size_t> seen;
    for (const auto& [first, second] : pairs) {
        const std::optional<std::size_t> a = positionOf(first, passed);
        const std::optional<std::size_t> b = positionOf(second, passed);
        if (!a || !b)
            continue;
        for (std::size_t position : {*a, *b})
            if (seen.insert(position).second)
                positions.push_back(int(position));
    }
    return positions;
}

UIImagePtr compactImage(const UIImagePtr& image)
{
    if (!image || !image->sourceData().isEmpty() || !image->sourcePath().isEmpty())
        return image;
    UIImagePtr compact = UIImage::imageWithData(UIImageJPEGRepresentation(image, 0.9));
    return compact ? compact : image;
}

UIImagePtr scanImage(const UIImagePtr& image)
{
    UIImagePtr compact = compactImage(image);
    UIImageJPEGRepresentation(compact, kComparisonQuality);
    return compact;
}

} // namespace DuplicateFinder
