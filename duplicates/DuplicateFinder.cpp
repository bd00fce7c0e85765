/*
 * Supplies the stateless rules behind the duplicate screens: the order of the grid, the URLs a
 * deletion works with, the check of what a deletion removed, and the cells' texts and colours. The
 * results depend on the arguments alone, except for assetsGoneFromLibrary, which asks the photo
 * library. That check builds its URLs with the same assetURLs that a deletion uses, so both name
 * an asset in the same way.
 */
#include "DuplicateFinder.h"

#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/UIGridSizing.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace DuplicateFinder {

QSizeF itemSize(double gridWidth)
{
    // Two columns, each giving up 18 points: a width of 375 gives (375 - 36) × 0.5 = 169.5.
    return UIGridSizing::squareItem(gridWidth, 2, 18.0);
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
        // Null assets are skipped too, so the result can be shorter than `assets` and must not be
        // matched to it by position.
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
    // Limited access still allows a lookup, so it counts as readable here.
    if (status != PHAuthorizationStatusAuthorized && status != PHAuthorizationStatusLimited)
        return {};
    std::vector<PHAssetPtr> named;
    // Each asset is tried on its own because assetURLs drops failures silently; one without a URL
    // could never be found again and would wrongly look deleted.
    for (const PHAssetPtr& asset : assets)
        if (asset && !assetURLs({asset}, form).empty())
            named.push_back(asset);
    const std::vector<PHAssetPtr> remaining = PHAsset::fetchAssetsWithALAssetURLsOptions(assetURLs(named, form), nullptr).allObjects();
    std::vector<PHAssetPtr> gone;
    for (const PHAssetPtr& asset : named) {
        // Compared with isEqual and not by pointer, since the fetch may hand out other objects for
        // the same asset.
        const bool stillThere = std::any_of(remaining.begin(), remaining.end(),
            [&](const PHAssetPtr& other) { return asset->isEqual(other); });
        if (!stillThere)
            gone.push_back(asset);
    }
    return gone;
}

std::vector<int> positionsOfPairs(const std::vector<similarity::IndexPair>& pairs, const std::vector<int>& groupOf)
{
    std::vector<int> positions;
    // insert() reports whether the position is new, so only its first mention is added.
    std::unordered_set<std::uint32_t> seen;
    for (const auto& [first, second] : pairs)
        for (std::uint32_t position : {first, second})
            if (seen.insert(position).second)
                positions.push_back(int(position));
    if (groupOf.empty())
        return positions;
    // A position beyond the end of `groupOf` gets -1; all such positions are then sorted together
    // as one group.
    auto groupAt = [&](int position) { return std::size_t(position) < groupOf.size() ? groupOf[std::size_t(position)] : -1; };
    std::unordered_map<int, std::size_t> rankOfGroup;
    // emplace leaves a known group's rank alone, and the size is read before the insertion, so
    // ranks run 0, 1, 2 in order of first mention.
    for (int position : positions)
        rankOfGroup.emplace(groupAt(position), rankOfGroup.size());
    // The sort must be stable: it compares ranks only, and the order within a group is the order
    // the positions already have.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](int a, int b) { return rankOfGroup.at(groupAt(a)) < rankOfGroup.at(groupAt(b)); });
    return positions;
}

QString placeText(double start, double end, const QString& sourceName)
{
    // Decided by the end for both clocks, so they have the same form: 3590 to 3610 seconds reads
    // 0:59:50–1:00:10.
    const bool hours = end >= 3600;
    auto clock = [hours](long long seconds) {
        seconds = std::max(0LL, seconds);
        if (hours)
            return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    // The three texts are filled in by one arg() call, so a file name that itself contains "%1" is
    // left as it is.
    return QStringLiteral("%1\u2013%2 of %3").arg(clock((long long)std::floor(start)), clock(std::llround(end)), sourceName);
}

QString sizeText(std::int64_t width, std::int64_t height, std::int64_t fileSize)
{
    QString bytes;
    // A negative size shows as 0 B. KB are cut, not rounded: 1999 bytes give 1 KB, while 2,100,000
    // bytes give 2.1 MB.
    if (fileSize < 1000)
        bytes = QStringLiteral("%1 B").arg(std::max<std::int64_t>(0, fileSize));
    else if (fileSize < 1000 * 1000)
        bytes = QStringLiteral("%1 KB").arg(fileSize / 1000);
    else if (fileSize < 1000LL * 1000 * 1000)
        bytes = QStringLiteral("%1 MB").arg(double(fileSize) / 1e6, 0, 'f', 1);
    else
        bytes = QStringLiteral("%1 GB").arg(double(fileSize) / 1e9, 0, 'f', 1);
    // One unknown side is enough to leave out the pixel part.
    if (width <= 0 || height <= 0)
        return bytes;
    return QStringLiteral("%1 \u00d7 %2 \u00b7 %3").arg(width).arg(height).arg(bytes);
}

QColor groupColour(int group)
{
    // Hues a golden angle apart, so any two neighbouring groups differ clearly.
    const int hue = int(std::lround(std::fmod(std::max(0, group) * 137.508, 360.0)));
    // Saturation and value are fixed, so badges differ in hue alone and stay similar in strength.
    return QColor::fromHsv(hue, 200, 210);
}

double contrastRatio(const QColor& a, const QColor& b)
{
    // WCAG 2 relative luminance of sRGB colours.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor groupTextColour(int group)
{
    const QColor badge = groupColour(group);
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // The two ratios multiply to 21 for any badge, so the larger is at least √21, about 4.58. A
    // tie goes to white.
    return contrastRatio(white, badge) >= contrastRatio(black, badge) ? white : black;
}

} // namespace DuplicateFinder
