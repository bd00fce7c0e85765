// DuplicateFinderScreen: what the duplicate photo and video finders share. Each finder is one
// subclass (FindDuplicateImageScreen, FindDuplicateVideoScreen) that names its grid, its texts
// and how it starts its scan; everything after the images have been asked for lives here.
//
// Flow
//   viewDidLoad: the right (delete) button is disabled and library access is asked for
//     (requestLibraryAccess with the subclass's wording). Authorized: on the main thread the
//     overlay shows a progress ring at 0 with the subclass's scan text and a Cancel offer, and
//     startScan() runs — unless the screen was popped while the answer was on its way, in
//     which case nothing is shown or scanned.
//   scan (runScan): the fetched items become `assets` (their positions are the scan's); the scan
//     itself (DuplicateScan: fingerprints from the library index or read from the files, then
//     the groups) runs on a global queue. The ring follows the count of items read. Cancel
//     stops the scan, closes the overlay and goes back: nothing is listed or deleted.
//   list building (made on the scan's thread, taken in on the main thread): arrayID becomes the
//     positions the scan's pairs name, first mentions first, no repeats, the members of each
//     group together; selectedAssets gets assets[v] for each v of arrayID; the overlay goes;
//     lblMsg shows when nothing was found; the grid reloads.
//   grid: two columns of squares of side (C − 36) × 0.5; each cell shows the item's 300 × 300
//     picture, its original file name, its mark, its group (lblGroup: the group's number on the
//     group's colour, shared by the copies of one item), its size (lblSize: pixel size and
//     file size) and, for a clip cut from a longer video of its group, where it sits there
//     (lblPlace: "0:37–1:02 of VID_0042.MP4"). A tap marks or unmarks; the right button is enabled exactly while something
//     is marked.
//   btnMarkCopies (bottom of the screen): marks exactly every listed item of each group but the
//     one to keep (KeeperChoice: never a copy this app saved, never a clip over its source,
//     most pixels, least compressed, camera EXIF, oldest); the marks stay editable. It is
//     enabled only while that would mark something (a group with two listed items).
//   btnDelete: the asset-library URLs of the marked items are built on a background queue; then,
//     on the main thread, the overlay goes and one library change fetches the items by URL and
//     deletes them (the library asks the user to confirm; deleted files go to the Trash). When
//     the change has ended, only the items the library no longer holds leave the grid: a
//     declined or failed deletion keeps every item listed. A failure (a file changed since the
//     scan, a read-only folder, a full disk, ...) shows the library's reason in the overlay's
//     error text and on the console; a declined one only on the console. The marks are cleared
//     either way and the grid reloads; the right button keeps its state.
//
// Threads: every field is read and written on the main thread, except where a subclass's
// startScan documents otherwise. Work in flight (the scan, a change) keeps the screen alive
// until it ends; the screen is always released on the main thread.
#pragma once

#include "duplicates/DuplicateFinder.h"
#include "engine/duplicates/DuplicateScan.h"
#include "engine/duplicates/KeeperChoice.h"
#include "library/CommonUtils.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <QHash>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <memory>
#include <vector>

class DuplicateFinderScreen : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // the items shown in the grid, in display order, each once
    std::vector<PHAssetPtr> selectedAssets;
    // the items marked for deletion, in marking order, no repeats; a subset of selectedAssets
    std::vector<PHAssetPtr> assetsToBeDelete;
    // the items the scan compared, in fetch order (a position here is the scan's position)
    std::vector<PHAssetPtr> assets;
    // positions in assets of the items found to have a look-alike
    std::vector<int> arrayID;
    // the empty-result message; hidden until a scan ends with nothing to show
    Outlet<QLabel> lblMsg {this, "lblMsg"};
    // the "Mark All But Best" button (its action is btnMarkCopies)
    Outlet<QPushButton> markCopiesButton {this, "btnMarkCopies"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    // Ctrl+A: marks every copy, as btnMarkCopies does — never a group's last item, so a key
    // cannot set up the deletion of every copy of a picture.
    bool collectionViewMarkAllItems(UICollectionView* collectionView) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

public slots:
    void btnBack();
    void btnDelete();
    void btnMarkCopies();

protected:
    struct Traits {
        QString cellReuseIdentifier;      // "CollectionViewCellDuplicateImages"
        QString scanStatus;               // "Find Duplicate Images."
        PermissionWording wording;        // of the permission-denied alert
        DuplicateFinder::AssetURLForm urlForm;
        DuplicateScan::Media media;
    };
    explicit DuplicateFinderScreen(Traits traits);

    // The grid outlet of the subclass.
    virtual UICollectionView* grid() const = 0;
    // Runs on the main thread once access is granted, after the overlay is shown: fetches the
    // library's items and calls runScan.
    virtual void startScan() = 0;

    // Sets `assets` to the items of `fetch` and starts the scan on a global queue (see Flow).
    // Any thread, as long as nothing else touches `assets` meanwhile.
    void runScan(const PHFetchResult<PHAsset>& fetch);
    // Ends a scan that found nothing to load (main thread): the overlay goes, lblMsg shows.
    void finishEmptyScan();

    // A strong reference for work off the main thread: whichever thread drops the last copy,
    // the screen is released on the main queue.
    std::shared_ptr<DuplicateFinderScreen> retainedSelf();

private:
    void scanInBackground(std::vector<DuplicateScan::Item> items);
    void showScanProgress(double fraction);
    void cancelScan();
    // What a scan's list shows: made on the scan's thread (a large library lists tens of
    // thousands of items), taken in by the main thread.
    struct Listing {
        std::vector<int> arrayID;
        std::vector<PHAssetPtr> selectedAssets;
        QHash<QString, int> groupOfItem;
        QHash<QString, QString> placeOfItem;
        QHash<QString, QString> sourceOfItem;
        QHash<QString, DuplicateScan::KeepFacts> factsOfItem;
        bool canMarkCopies = false;
    };
    Listing makeListing(const DuplicateScan::Groups& groups, const std::vector<DuplicateScan::KeepFacts>& facts) const;
    void showListing(Listing listing);
    static std::vector<DuplicateScan::KeepFacts> factsOfListed(const std::vector<PHAssetPtr>& listed, const QHash<QString, int>& groupOfItem,
                                                               const QHash<QString, DuplicateScan::KeepFacts>& factsOfItem,
                                                               const QHash<QString, QString>& sourceOfItem);
    std::vector<DuplicateScan::KeepFacts> listedFacts() const;
    void updateMarkCopiesButton();
    int groupOf(const PHAssetPtr& asset) const;
    void deleteMarked(std::vector<PHAssetPtr> marked, std::vector<NSURL> urls);
    void finishDeletion(const std::vector<PHAssetPtr>& gone, bool success, const QString& error);
    bool isMarked(const PHAssetPtr& asset) const;
    void updateDeleteButton();

    Traits m_traits;
    // Set by Cancel (main thread), read by the scan.
    std::shared_ptr<std::atomic<bool>> m_cancelScan = std::make_shared<std::atomic<bool>>(false);
    bool m_scanning = false;
    // The group number of each listed item, by the first piece of its local identifier.
    QHash<QString, int> m_groupOfItem;
    // Clips cut from a longer video of their group: where they sit ("0:37–1:02 of …") and the
    // source's identifier piece, by the clip's.
    QHash<QString, QString> m_placeOfItem;
    QHash<QString, QString> m_sourceOfItem;
    // What the choice of the copy to keep reads from each listed item's file (read off the main
    // thread during the scan), by its identifier piece.
    QHash<QString, DuplicateScan::KeepFacts> m_factsOfItem;
};
