/*
 * Answers asset fetches by media type, by album or by asset-library URL. Fetches by type or URL
 * first check the authorization status and return an empty result when access is not granted; the
 * album fetch reaches that check by forwarding to the type fetch. The URL fetch resolves
 * identifiers to rows itself, sorts them and passes the row ids to the library core, which makes
 * the result.
 */
#include "PHAsset.h"

#include "PHAssetCollection.h"
#include "PHPhotoLibrary.h"
#include "PhotoLibraryCore.h"

#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace {

bool accessGranted()
{
    const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    return status == PHAuthorizationStatusAuthorized || status == PHAuthorizationStatusLimited;
}

// The id of "assets-library://asset/asset.JPG?id=ABC&ext=JPG": ABC. Empty when the URL is not
// an asset-library URL with an id.
QString assetIdOf(const NSURL& url)
{
    const QUrl qurl = url.qUrl();
    if (qurl.scheme().compare(QLatin1String("assets-library"), Qt::CaseInsensitive) != 0)
        return {};
    // The query "id=ABC&ext=JPG" splits into "id=ABC" and "ext=JPG"; the first item starting with
    // "id=" gives ABC. The key is matched in lower case, while the scheme may be in either case.
    const QStringList items = qurl.query(QUrl::FullyDecoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& item : items)
        if (item.startsWith(QLatin1String("id=")))
            return item.mid(3);
    return {};
}

} // namespace

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaType mediaType, const PHFetchOptionsPtr& options)
{
    if (!accessGranted() || (mediaType != PHAssetMediaTypeImage && mediaType != PHAssetMediaTypeVideo))
        return {};
    // What is indexed so far: a first index of a large library may still be running.
    const auto core = PhotoLibraryCore::sharedOpen();
    return core ? core->fetch(mediaType, options) : PHFetchResult<PHAsset>();
}

PHFetchResult<PHAsset> PHAsset::fetchAssetsInAssetCollectionOptions(const PHAssetCollectionPtr& collection, const PHFetchOptionsPtr& options)
{
    // The videos smart album is the one collection answered here, as a plain fetch of all movies;
    // others give an empty result.
    if (!collection || collection->assetCollectionSubtype() != PHAssetCollectionSubtypeSmartAlbumVideos)
        return {};
    return fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeVideo, options);
}

PHFetchResult<PHAsset> PHAsset::fetchAssetsWithALAssetURLsOptions(const std::vector<NSURL>& assetURLs, const PHFetchOptionsPtr& options)
{
    if (!accessGranted())
        return {};
    const auto core = PhotoLibraryCore::shared();
    if (!core)
        return {};
    std::vector<AssetRecord> found;
    QSet<QString> seen;
    for (const NSURL& url : assetURLs) {
        const QString id = assetIdOf(url);
        if (id.isEmpty() || seen.contains(id))
            continue;
        // Marked before the lookup, so a repeated identifier is looked up once even when it has no
        // row. A duplicate keeps the place of its first occurrence.
        seen.insert(id);
        std::optional<AssetRecord> record = core->store().recordByUuid(id);
        // Unknown and trashed items are left out, so the result can be shorter than the list of
        // URLs and positions need not correspond.
        if (record && !record->trashed)
            found.push_back(std::move(*record));
    }
    // The first descriptor alone is considered. Without one, or with a key other than
    // creationDate, the items stay in the order of the URLs.
    if (options && !options->sortDescriptors.empty()) {
        const NSSortDescriptor& by = options->sortDescriptors.front();
        if (by.key == QLatin1String("creationDate")) {
            std::stable_sort(found.begin(), found.end(), [&](const AssetRecord& a, const AssetRecord& b) {
                // The row id breaks ties: two items of the same millisecond with ids 7 and 9 come
                // as 7, 9 ascending and 9, 7 descending.
                return by.ascending ? std::tie(a.creationMs, a.id) < std::tie(b.creationMs, b.id)
                                    : std::tie(a.creationMs, a.id) > std::tie(b.creationMs, b.id);
            });
        }
    }
    std::vector<std::int64_t> ids;
    for (const AssetRecord& record : found)
        ids.push_back(record.id);
    return core->resultOf(std::move(ids));
}
