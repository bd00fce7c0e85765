#include "DuplicateFinderScreen.h"

#include "library/CollectionViewCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetResource.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/similarity/ImageSimilarity.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"

#include <algorithm>

DuplicateFinderScreen::DuplicateFinderScreen(Traits traits)
    : m_traits(std::move(traits))
{
    auto options = std::make_shared<PHImageRequestOptions>();
    options->setDeliveryMode(PHImageRequestOptionsDeliveryModeHighQualityFormat);
    m_requestOptions = options;
}

std::shared_ptr<DuplicateFinderScreen> DuplicateFinderScreen::retainedSelf()
{
    std::shared_ptr<DuplicateFinderScreen> self = std::static_pointer_cast<DuplicateFinderScreen>(shared_from_this());
    DuplicateFinderScreen* raw = self.get();
    return std::shared_ptr<DuplicateFinderScreen>(raw, [self](DuplicateFinderScreen*) mutable {
        dispatch_async(dispatch_get_main_queue(), [last = std::move(self)]() mutable { last.reset(); });
    });
}

void DuplicateFinderScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    if (UIBarButtonItemPtr button = navigationItem()->rightBarButtonItem())
        button->setEnabled(false);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    requestLibraryAccess(weakSelf, m_traits.wording, [weakSelf] {
        // Runs on the main thread, where the screen is released, so it stays while this runs.
        auto self = std::static_pointer_cast<DuplicateFinderScreen>(weakSelf.lock());
        if (!self)
            return;
        ProgressHUD::showWithStatus(self->m_traits.scanStatus);
        self->startScan();
    });
}

void DuplicateFinderScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false);
    if (UIBarButtonItemPtr button = navigationItem()->rightBarButtonItem())
        button->setTintColor(UIColor::blueColor());
}

void DuplicateFinderScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// --- scan --------------------------------------------------------------------------------------

void DuplicateFinderScreen::loadImages(PHFetchResult<PHAsset> fetch, std::function<QSizeF()> targetSize)
{
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    const dispatch_group_t group = dispatch_group_create();
    for (std::size_t position = 0; position < fetch.count(); ++position) {
        dispatch_group_enter(group);
        dispatch_async(dispatch_get_main_queue(), [self, group, fetch, position, targetSize] {
            const PHAssetPtr asset = fetch.objectAtIndex(position);
            if (!asset) {
                dispatch_group_leave(group);
                return;
            }
            PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
                asset, targetSize(), PHImageContentModeAspectFill, self->m_requestOptions,
                [self, group, asset](UIImagePtr image, const QVariantMap&) {
                    // The library's thread: make the picture compact (and its comparison
                    // encoding) before it is kept.
                    UIImagePtr compact = DuplicateFinder::scanImage(image);
                    dispatch_async(dispatch_get_main_queue(), [self, group, asset, compact = std::move(compact)] {
                        self->recordResult(asset, compact);
                        dispatch_group_leave(group);
                    });
                });
        });
    }
    dispatch_group_notify(group, dispatch_get_main_queue(), [self] { self->compareImages(); });
}

void DuplicateFinderScreen::recordResult(const PHAssetPtr& asset, UIImagePtr image)
{
    if (!image)
        return;
    imagesArr.push_back(std::move(image));
    assets.push_back(asset);
}

void DuplicateFinderScreen::compareImages()
{
    std::vector<QByteArray> encodings;
    encodings.reserve(imagesArr.size());
    std::vector<ImageSimilarityItem> items;
    items.reserve(imagesArr.size());
    std::vector<bool> passed(imagesArr.size(), false);
    for (std::size_t position = 0; position < imagesArr.size(); ++position) {
        QByteArray jpeg = UIImageJPEGRepresentation(imagesArr[position], DuplicateFinder::kComparisonQuality);
        if (jpeg.isEmpty())
            continue;
        encodings.push_back(std::move(jpeg));
        const QByteArray& bytes = encodings.back();
        items.push_back({DuplicateFinder::identifierForPosition(position),
                         {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())}});
        passed[position] = true;
    }
    const std::vector<ImageSimilarityPair> pairs = ImageSimilarity::sharedInstance().similarImages(ImageHashingQuality::High, items);
    arrayID = DuplicateFinder::positionsOfPairs(pairs, passed);
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    dispatch_async(dispatch_get_main_queue(), [self] { self->buildList(); });
}

void DuplicateFinderScreen::buildList()
{
    for (int position : arrayID)
        selectedAssets.push_back(assets[std::size_t(position)]);
    ProgressHUD::dismiss();
    if (selectedAssets.empty() && lblMsg)
        lblMsg->setHidden(false);
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
}

void DuplicateFinderScreen::finishEmptyScan()
{
    ProgressHUD::dismiss();
    if (lblMsg)
        lblMsg->setHidden(false);
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
}

// --- grid --------------------------------------------------------------------------------------

int DuplicateFinderScreen::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(selectedAssets.size());
}

UICollectionViewCell* DuplicateFinderScreen::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(m_traits.cellReuseIdentifier, indexPath);
    if (!cell || indexPath.item < 0 || std::size_t(indexPath.item) >= selectedAssets.size())
        return cell;
    const PHAssetPtr& asset = selectedAssets[std::size_t(indexPath.item)];
    if (cell->ivImage)
        cell->ivImage->setImage(CommonUtils::assetImage(asset, 300, 300));
    if (cell->lblTitle) {
        const std::vector<PHAssetResourcePtr> resources = PHAssetResource::assetResourcesForAsset(asset);
        cell->lblTitle->setText(resources.empty() ? QString() : resources.front()->originalFilename());
    }
    if (cell->ivSelect)
        cell->ivSelect->setImage(isMarked(asset) ? selectImage() : unselectImage());
    return cell;
}

QSizeF DuplicateFinderScreen::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return DuplicateFinder::itemSize(collectionView->frame().width());
}

void DuplicateFinderScreen::collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    if (indexPath.item < 0 || std::size_t(indexPath.item) >= selectedAssets.size())
        return;
    const PHAssetPtr asset = selectedAssets[std::size_t(indexPath.item)];
    const auto marked = std::find_if(assetsToBeDelete.begin(), assetsToBeDelete.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
    if (marked != assetsToBeDelete.end())
        assetsToBeDelete.erase(marked);
    else
        assetsToBeDelete.push_back(asset);
    collectionView->reloadItemsAtIndexPaths({indexPath});
    updateDeleteButton();
}

bool DuplicateFinderScreen::isMarked(const PHAssetPtr& asset) const
{
    return std::any_of(assetsToBeDelete.begin(), assetsToBeDelete.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
}

void DuplicateFinderScreen::updateDeleteButton()
{
    if (UIBarButtonItemPtr button = navigationItem()->rightBarButtonItem())
        button->setEnabled(!assetsToBeDelete.empty());
}

// --- deletion ----------------------------------------------------------------------------------

void DuplicateFinderScreen::btnDelete()
{
    if (assetsToBeDelete.empty())
        return;
    ProgressHUD::show();
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [self, marked = assetsToBeDelete, form = m_traits.urlForm]() mutable {
        std::vector<NSURL> urls = DuplicateFinder::assetURLs(marked, form);
        dispatch_async(dispatch_get_main_queue(), [self, marked = std::move(marked), urls = std::move(urls)]() mutable {
            self->deleteMarked(std::move(marked), std::move(urls));
        });
    });
}

void DuplicateFinderScreen::deleteMarked(std::vector<PHAssetPtr> marked, std::vector<NSURL> urls)
{
    ProgressHUD::dismiss();
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    const DuplicateFinder::AssetURLForm form = m_traits.urlForm;
    PHPhotoLibrary::sharedPhotoLibrary()->performChangesCompletionHandler(
        [urls] { PHAssetChangeRequest::deleteAssets(PHAsset::fetchAssetsWithALAssetURLsOptions(urls, nullptr)); },
        [self, marked = std::move(marked), form](bool success, const QString& error) {
            // The library's thread: find out what the change really removed.
            std::vector<PHAssetPtr> gone = DuplicateFinder::assetsGoneFromLibrary(marked, form);
            dispatch_async(dispatch_get_main_queue(), [self, gone = std::move(gone), success, error] {
                self->finishDeletion(gone, success, error);
            });
        });
}

void DuplicateFinderScreen::finishDeletion(const std::vector<PHAssetPtr>& gone, bool success, const QString& error)
{
    if (!success) {
        const QString reason = error.isEmpty() ? QStringLiteral("The items were not deleted.") : error;
        Console::log(QStringLiteral("Error: ") + reason);
        // The person is told why what they marked is still there; declining needs no word.
        if (error != PHPhotoLibrary::declinedDeletionText())
            ProgressHUD::showErrorWithStatus(reason);
    }
    for (const PHAssetPtr& asset : gone) {
        const auto listed = std::find_if(selectedAssets.begin(), selectedAssets.end(),
            [&](const PHAssetPtr& other) { return asset->isEqual(other); });
        if (listed != selectedAssets.end())
            selectedAssets.erase(listed);
    }
    assetsToBeDelete.clear();
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
}
