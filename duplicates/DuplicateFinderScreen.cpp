/*
 * Shows the groups of alike items that a scan of the library found, lets the person mark copies
 * and deletes the marked ones. The scan and the building of the listing run on a background queue;
 * the finished listing is handed to the main thread in one piece. `m_scanning` and the shared flag
 * `m_cancelScan` decide there whether late progress or results are still wanted. Group, clip
 * place, source and file facts are kept by the asset's uuid, not by row, so they stay right when a
 * deletion removes rows. After a deletion the library is asked again, and only what is really gone
 * leaves the grid.
 */
#include "DuplicateFinderScreen.h"

#include "engine/duplicates/KeeperChoice.h"
#include "library/CollectionViewCell.h"
#include "library/GridThumbnail.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetResource.h"
#include "platform/photos/FingerprintStore.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/similarity/ParallelFor.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"

#include <QDir>

#include <algorithm>

// The traits carry what varies between finders: the media to scan, the wording, the status text,
// the cell identifier and the URL form.
DuplicateFinderScreen::DuplicateFinderScreen(Traits traits)
    : m_traits(std::move(traits))
{
}

// Gives background blocks a pointer that keeps the screen alive and lets it be released only on
// the main thread. The returned pointer has its own count; when that runs out, on whatever thread,
// its deleter does not delete but hands the real reference it captured to the main queue.
std::shared_ptr<DuplicateFinderScreen> DuplicateFinderScreen::retainedSelf()
{
    std::shared_ptr<DuplicateFinderScreen> self = std::static_pointer_cast<DuplicateFinderScreen>(shared_from_this());
    DuplicateFinderScreen* raw = self.get();
    return std::shared_ptr<DuplicateFinderScreen>(raw, [self](DuplicateFinderScreen*) mutable {
        // The reference is moved, not copied, into the block: a copy left behind in the deleter
        // could be the last one and would release the screen on the wrong thread.
        dispatch_async(dispatch_get_main_queue(), [last = std::move(self)]() mutable { last.reset(); });
    });
}

void DuplicateFinderScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // Nothing is marked yet; updateDeleteButton enables the button once something is.
    if (UIBarButtonItemPtr button = navigationItem()->rightBarButtonItem())
        button->setEnabled(false);
    if (markCopiesButton)
        markCopiesButton->setEnabled(false);   // until a scan lists a group
    // Weak, so that waiting for the answer about library access does not keep a closed screen
    // alive.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // Remembered now, because a missing navigation controller later means "left" only for a screen
    // that had one to begin with.
    const bool pushed = navigationController() != nullptr;
    requestLibraryAccess(weakSelf, m_traits.wording, [weakSelf, pushed] {
        // Runs on the main thread, where the screen is released, so it stays while this runs.
        auto self = std::static_pointer_cast<DuplicateFinderScreen>(weakSelf.lock());
        if (!self)
            return;
        // Left with Back before the library answered: the screen is only waiting to be
        // released, and a scan would put its overlay over the screen the person went back to.
        if (pushed && !self->navigationController())
            return;
        // Set before the scan starts, since showScanProgress, showListing and finishEmptyScan do
        // nothing while it is false.
        self->m_scanning = true;
        ProgressHUD::showProgress(0, self->m_traits.scanStatus);
        std::weak_ptr<UIViewController> weakScreen = self;
        // The handler holds the screen weakly, so the overlay does not keep it alive.
        ProgressHUD::setCancelHandler([weakScreen] {
            if (auto screen = std::static_pointer_cast<DuplicateFinderScreen>(weakScreen.lock()))
                screen->cancelScan();
        });
        self->startScan();
        // The main thread waits while the scan runs: the grid's cells are built now, not all at
        // once when the results come.
        if (UICollectionView* collectionView = self->grid())
            collectionView->prepareCellsForReuse(self->m_traits.cellReuseIdentifier, DuplicateFinder::itemSize(collectionView->frame().width()));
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

// Without a navigation controller this does nothing.
void DuplicateFinderScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// --- scan --------------------------------------------------------------------------------------

void DuplicateFinderScreen::runScan(const PHFetchResult<PHAsset>& fetch)
{
    // The scan speaks of items by their position in this list, and makeListing reads it on the
    // background queue, so it must not change while a scan runs.
    assets = fetch.allObjects();
    std::vector<DuplicateScan::Item> items;
    items.reserve(assets.size());
    // Item i describes asset i; nothing may be left out or reordered here.
    for (const PHAssetPtr& asset : assets) {
        const AssetRecord& record = asset->record();
        items.push_back({record.path, record.fileSize, record.mtimeNs, QSize(record.pixelWidth, record.pixelHeight), record.duration});
    }
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    // Quitting stops the scan as Cancel does.
    RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Duplicate scan"),
                                                     .stop = [flag = m_cancelScan] { flag->store(true); }});
    // A cancelled scan also returns normally from scanInBackground, so the job is ended in that
    // case too.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [self, job, items = std::move(items)]() mutable {
        self->scanInBackground(std::move(items));
        job->end();
    });
}

void DuplicateFinderScreen::scanInBackground(std::vector<DuplicateScan::Item> items)
{
    // Without a store the scan still runs, only without saved fingerprints to draw on.
    QString error;
    std::unique_ptr<FingerprintStore> store = FingerprintStore::openForLibrary(&error);
    if (!store)
        Console::log(QStringLiteral("Duplicate scan: every file is read again: %1").arg(error));
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    DuplicateScan::Options options;
    options.media = m_traits.media;
    // The options hold plain pointers: `store` lives until this function returns, and the flag
    // belongs to the screen, which the caller's block keeps alive.
    options.store = store.get();
    options.cancelled = m_cancelScan.get();
    // The scan reports from background work, so the overlay is updated by way of the main queue.
    options.progress = [self](std::size_t read, std::size_t total) {
        const double fraction = double(read) / double(total);
        dispatch_async(dispatch_get_main_queue(), [self, fraction] { self->showScanProgress(fraction); });
    };
    std::optional<DuplicateScan::Result> result = DuplicateScan::scan(items, options);
    if (!result)
        return; // cancelled: the screen has gone back already
    // What the choice of the copy to keep needs from the files of the items in groups.
    const QStringList ourFolders {QDir(AppPaths::library()).filePath(QStringLiteral("Tessarin")), AppPaths::documents()};
    // One entry for each item, so that facts can be looked up by position; items outside any group
    // keep the default values.
    std::vector<DuplicateScan::KeepFacts> facts(items.size());
    std::vector<std::size_t> grouped;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (result->groups.groupOf[i] >= 0)
            grouped.push_back(i);
    // A file's first bytes each, on every core (a large library has tens of thousands in groups).
    similarity::parallelFor(grouped.size(), 0, [&](std::size_t k) {
        // Each k writes only its own entry of `facts`, as `grouped` has no position twice, so the
        // parallel calls need no lock.
        const std::size_t i = grouped[k];
        // After a cancel the remaining files are skipped and their facts stay at the defaults;
        // showListing drops such a listing because the flag is set.
        if (m_cancelScan->load())
            return;
        DuplicateScan::readFileFacts(items[i].path, facts[i]);
        facts[i].madeByUs = DuplicateScan::isInFolders(items[i].path, ourFolders);
    });
    // Built here so that the main thread only has to move the finished parts into place.
    auto listing = std::make_shared<Listing>(makeListing(result->groups, facts));
    dispatch_async(dispatch_get_main_queue(), [self, listing] { self->showListing(std::move(*listing)); });
}

// A progress block queued before a cancel or the end of the scan can still run afterwards; without
// this check it would bring the overlay back.
void DuplicateFinderScreen::showScanProgress(double fraction)
{
    if (m_scanning && !m_cancelScan->load())
        ProgressHUD::showProgress(fraction, m_traits.scanStatus);
}

// Does nothing once the scan has ended. The flag stops the background work, while clearing
// `m_scanning` turns away blocks already waiting on the main queue.
void DuplicateFinderScreen::cancelScan()
{
    if (!m_scanning)
        return;
    m_cancelScan->store(true);
    m_scanning = false;
    Console::log(QStringLiteral("Duplicate scan cancelled"));
    ProgressHUD::dismiss();
    btnBack();
}

// Runs off the main thread, so it fills a Listing of its own and leaves the members that the grid
// reads untouched.
DuplicateFinderScreen::Listing DuplicateFinderScreen::makeListing(const DuplicateScan::Groups& groups,
                                                                  const std::vector<DuplicateScan::KeepFacts>& facts) const
{
    Listing listing;
    // These are positions in `assets`, with the members of a group side by side; `selectedAssets`
    // is filled in the same order.
    listing.arrayID = DuplicateFinder::positionsOfPairs(groups.pairs, groups.groupOf);
    listing.selectedAssets.reserve(listing.arrayID.size());
    for (int position : listing.arrayID) {
        const PHAssetPtr& asset = assets[std::size_t(position)];
        listing.selectedAssets.push_back(asset);
        listing.groupOfItem.insert(asset->record().uuid, groups.groupOf[std::size_t(position)]);
        if (std::size_t(position) < facts.size())
            listing.factsOfItem.insert(asset->record().uuid, facts[std::size_t(position)]);
        // A source of 0 or more means the item is a clip cut from the item at that position;
        // `placeOf` may be shorter than the list, hence the range check.
        if (std::size_t(position) < groups.placeOf.size() && groups.placeOf[std::size_t(position)].source >= 0) {
            const DuplicateScan::ClipPlace& place = groups.placeOf[std::size_t(position)];
            const AssetRecord& source = assets[std::size_t(place.source)]->record();
            listing.placeOfItem.insert(asset->record().uuid, DuplicateFinder::placeText(place.start, place.end, source.originalFilename));
            listing.sourceOfItem.insert(asset->record().uuid, source.uuid);
        }
    }
    // Worked out from the listing's own maps, as the members still hold the state from before this
    // scan.
    listing.canMarkCopies = !DuplicateScan::copiesToMark(
                                 factsOfListed(listing.selectedAssets, listing.groupOfItem, listing.factsOfItem, listing.sourceOfItem))
                                 .empty();
    return listing;
}

void DuplicateFinderScreen::showListing(Listing listing)
{
    // A scan may finish just as it is cancelled; its listing is then dropped and the old state
    // stays.
    if (!m_scanning || m_cancelScan->load())
        return;
    m_scanning = false;
    // All parts are moved in before reloadData, because the cells look up their group, place and
    // mark in these members.
    arrayID = std::move(listing.arrayID);
    selectedAssets = std::move(listing.selectedAssets);
    m_groupOfItem = std::move(listing.groupOfItem);
    m_placeOfItem = std::move(listing.placeOfItem);
    m_sourceOfItem = std::move(listing.sourceOfItem);
    m_factsOfItem = std::move(listing.factsOfItem);
    ProgressHUD::dismiss();
    if (selectedAssets.empty() && lblMsg)
        lblMsg->setHidden(false);
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
    // The flag was computed with the listing, which spares the main thread another pass over the
    // items.
    if (markCopiesButton)
        markCopiesButton->setEnabled(listing.canMarkCopies);
}

// Ends a scan that has no listing to show, under the same condition as showListing, so that a
// cancelled scan does not bring up the message.
void DuplicateFinderScreen::finishEmptyScan()
{
    if (!m_scanning)
        return;
    m_scanning = false;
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
    // A row beyond the list gets its cell back unfilled instead of reading past the end.
    if (!cell || indexPath.item < 0 || std::size_t(indexPath.item) >= selectedAssets.size())
        return cell;
    const PHAssetPtr& asset = selectedAssets[std::size_t(indexPath.item)];
    // The picture is decoded off the main thread, at the cell's size in device pixels (placeholder until it comes).
    if (cell->ivImage)
        showGridThumbnail(cell, asset, DuplicateFinder::itemSize(collectionView->frame().width()).width());
    // The name comes from the asset's first resource and is empty when there is none.
    if (cell->lblTitle) {
        const std::vector<PHAssetResourcePtr> resources = PHAssetResource::assetResourcesForAsset(asset);
        cell->lblTitle->setText(resources.empty() ? QString() : resources.front()->originalFilename());
    }
    if (cell->ivSelect)
        cell->ivSelect->setImage(isMarked(asset) ? selectImage() : unselectImage());
    // -1 means no group. Groups count from 0 but are shown from 1, so group 0 has the badge "1".
    const int group = groupOf(asset);
    if (cell->lblGroup) {
        cell->lblGroup->setText(group >= 0 ? QString::number(group + 1) : QString());
        // arg() fills by number, so %1 is the background and %2 the text colour although %2 comes
        // first. An item without a group gets the colour of group 0, on a label that is then
        // hidden.
        const QString badge = QStringLiteral("color: %2; font-weight: bold; font-size: 12px; padding: 2px 7px; border-radius: 9px; background-color: %1;")
                                  .arg(DuplicateFinder::groupColour(group).name(), DuplicateFinder::groupTextColour(group).name());
        // A style sheet is parsed and the label restyled each time one is set, even the same.
        if (cell->lblGroup->styleSheet() != badge)
            cell->lblGroup->setStyleSheet(badge);
        cell->lblGroup->setHidden(group < 0);
    }
    if (cell->lblPlace) {
        // Empty for an item that is not a clip. Text and visibility are both set each time, since
        // a reused cell still has those of its last item.
        const QString place = asset ? m_placeOfItem.value(asset->record().uuid) : QString();
        cell->lblPlace->setText(place);
        cell->lblPlace->setHidden(place.isEmpty());
    }
    if (cell->lblSize) {
        const AssetRecord& record = asset->record();
        cell->lblSize->setText(DuplicateFinder::sizeText(record.pixelWidth, record.pixelHeight, record.fileSize));
    }
    return cell;
}

int DuplicateFinderScreen::groupOf(const PHAssetPtr& asset) const
{
    return asset ? m_groupOfItem.value(asset->record().uuid, -1) : -1;
}

// The same rule sizes the cells built in advance and the thumbnails, so these must change
// together.
QSizeF DuplicateFinderScreen::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return DuplicateFinder::itemSize(collectionView->frame().width());
}

void DuplicateFinderScreen::collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    if (indexPath.item < 0 || std::size_t(indexPath.item) >= selectedAssets.size())
        return;
    const PHAssetPtr asset = selectedAssets[std::size_t(indexPath.item)];
    // A tap switches the mark: an asset already in the list is taken out, any other is added.
    const auto marked = std::find_if(assetsToBeDelete.begin(), assetsToBeDelete.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
    if (marked != assetsToBeDelete.end())
        assetsToBeDelete.erase(marked);
    else
        assetsToBeDelete.push_back(asset);
    // Only the tapped cell is redrawn; the marks of the others have not changed.
    collectionView->reloadItemsAtIndexPaths({indexPath});
    updateDeleteButton();
}

// Marking all items means the same here as the button: the suggested copies, not every item in the
// grid. Returning true tells the grid that the request was handled.
bool DuplicateFinderScreen::collectionViewMarkAllItems(UICollectionView*)
{
    btnMarkCopies();
    return true;
}

// Searches the list of marks from the start for each cell drawn, comparing assets with isEqual.
bool DuplicateFinderScreen::isMarked(const PHAssetPtr& asset) const
{
    return std::any_of(assetsToBeDelete.begin(), assetsToBeDelete.end(),
        [&](const PHAssetPtr& other) { return asset->isEqual(other); });
}

// Joins what the scan read from the files with what the library's records say, one entry per
// listed asset in the same order. It takes the maps as arguments so that makeListing can use it
// before the members are set.
std::vector<DuplicateScan::KeepFacts> DuplicateFinderScreen::factsOfListed(const std::vector<PHAssetPtr>& listed,
                                                                         const QHash<QString, int>& groupOfItem,
                                                                         const QHash<QString, DuplicateScan::KeepFacts>& factsOfItem,
                                                                         const QHash<QString, QString>& sourceOfItem)
{
    std::vector<DuplicateScan::KeepFacts> facts;
    facts.reserve(listed.size());
    // Maps a uuid to its row in `listed`, because `clipOf` must point into the list being returned
    // and not into `assets`.
    QHash<QString, int> indexOfItem;
    indexOfItem.reserve(qsizetype(listed.size()));
    for (std::size_t i = 0; i < listed.size(); ++i)
        indexOfItem.insert(listed[i]->record().uuid, int(i));
    for (const PHAssetPtr& asset : listed) {
        const AssetRecord& record = asset->record();
        // An asset without scanned facts starts from the default values; the fields below are
        // filled in either way.
        DuplicateScan::KeepFacts item = factsOfItem.value(record.uuid);
        item.group = groupOfItem.value(record.uuid, -1);
        // Widened before multiplying: 50,000 × 50,000 is 2.5 billion, more than a signed 32-bit
        // number holds.
        item.pixelCount = std::int64_t(record.pixelWidth) * record.pixelHeight;
        item.fileSize = record.fileSize;
        item.creationMs = record.creationMs;
        item.duration = record.duration;
        // -1 when the item has no source or the source is not listed. With A, B and a clip of A
        // listed, the clip gets 0; once A has been deleted it gets -1.
        item.clipOf = indexOfItem.value(sourceOfItem.value(record.uuid), -1);
        facts.push_back(item);
    }
    return facts;
}

// Built anew on each call, since a deletion shortens `selectedAssets` and shifts its rows.
std::vector<DuplicateScan::KeepFacts> DuplicateFinderScreen::listedFacts() const
{
    return factsOfListed(selectedAssets, m_groupOfItem, m_factsOfItem, m_sourceOfItem);
}

// Replaces the marks rather than adding to them, so anything marked by hand before is forgotten.
void DuplicateFinderScreen::btnMarkCopies()
{
    assetsToBeDelete.clear();
    // The indexes are rows of listedFacts(), which has the order of `selectedAssets`, so they fit
    // this list directly.
    for (std::size_t index : DuplicateScan::copiesToMark(listedFacts()))
        assetsToBeDelete.push_back(selectedAssets[index]);
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
    updateDeleteButton();
}

// Asks anew whether any copy is left to mark, which a deletion can change.
void DuplicateFinderScreen::updateMarkCopiesButton()
{
    if (markCopiesButton)
        markCopiesButton->setEnabled(!DuplicateScan::copiesToMark(listedFacts()).empty());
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
    // The marks and the URL form are copied at this moment, so a tap made while the URLs are built
    // does not change what gets deleted.
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [self, marked = assetsToBeDelete, form = m_traits.urlForm]() mutable {
        std::vector<NSURL> urls = DuplicateFinder::assetURLs(marked, form);
        dispatch_async(dispatch_get_main_queue(), [self, marked = std::move(marked), urls = std::move(urls)]() mutable {
            self->deleteMarked(std::move(marked), std::move(urls));
        });
    });
}

// Asks the library for the deletion by URL. The first block makes the change, the second learns
// how it ended; `marked` goes along so that the outcome can be checked asset by asset.
void DuplicateFinderScreen::deleteMarked(std::vector<PHAssetPtr> marked, std::vector<NSURL> urls)
{
    ProgressHUD::dismiss();
    const std::shared_ptr<DuplicateFinderScreen> self = retainedSelf();
    // The check afterwards must use the same URL form as the deletion, or it would look for other
    // names.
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

// Rows leave the grid because the library no longer has their assets, not because `success` is
// true, so whatever did go is removed even after a failure.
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
        // Only the row is erased; the maps keep their entries for the deleted asset, which are not
        // looked up again through this list.
        const auto listed = std::find_if(selectedAssets.begin(), selectedAssets.end(),
            [&](const PHAssetPtr& other) { return asset->isEqual(other); });
        if (listed != selectedAssets.end())
            selectedAssets.erase(listed);
    }
    // The marks are dropped even for items that are still there, so a second attempt starts with
    // marking them again.
    assetsToBeDelete.clear();
    if (UICollectionView* collectionView = grid())
        collectionView->reloadData();
    // A group that has lost members may have no copy left to suggest, so the button's state is
    // worked out again from the rows that remain.
    updateMarkCopiesButton();
}
