// DuplicateFinderScreen: what the duplicate photo and video finders share. Each finder is one
// subclass (FindDuplicateImageScreen, FindDuplicateVideoScreen) that names its grid, its texts
// and how it starts its scan; everything after the images have been asked for lives here.
//
// Flow
//   viewDidLoad: the right (delete) button is disabled and library access is asked for
//     (requestLibraryAccess with the subclass's wording). Authorized: on the main thread the
//     overlay shows the subclass's scan text and startScan() runs.
//   loading (loadImages): one dispatch group; per library item the group is entered and one
//     main-queue task asks the library for the item's picture (aspect fill, the shared
//     high-quality options). Each result is recorded on the main thread, in the order the
//     requests complete: the picture into imagesArr and its asset into assets, both or neither;
//     the group is left either way.
//   comparison (when the group is empty, main thread): every image of imagesArr as JPEG at
//     quality 0.1, identified by the decimal text of its position, goes to the image-similarity
//     facility in one call (level High); arrayID becomes the positions it pairs, first mentions
//     first, no repeats. The list building follows as its own main-queue task.
//   list building: selectedAssets gets assets[v] for each v of arrayID; the overlay goes; lblMsg
//     shows when nothing was found; the grid reloads.
//   grid: two columns of squares of side (C − 36) × 0.5; each cell shows the item's 300 × 300
//     picture, its original file name and its mark. A tap marks or unmarks; the right button is
//     enabled exactly while something is marked.
//   btnDelete: the asset-library URLs of the marked items are built on a background queue; then,
//     on the main thread, the overlay goes and one library change fetches the items by URL and
//     deletes them (the library asks the user to confirm; deleted files go to the Trash). When
//     the change has ended, only the items the library no longer holds leave the grid: a
//     declined or failed deletion keeps every item listed. A failure (a file changed since the
//     scan, a read-only folder, a full disk, ...) shows the library's reason in the overlay's
//     error text and on the console; a declined one only on the console. The marks are cleared
//     either way and the grid reloads; the right button keeps its state.
//
// Memory and time: the library's scan pictures arrive as decoded pixels; each is turned into an
// encoded JPEG handle that already holds its comparison encoding (DuplicateFinder::scanImage) on
// the library's thread before it is recorded, so a whole library's imagesArr stays small and the
// main thread's encoding step only collects the bytes.
//
// Threads: every field is read and written on the main thread, except where a subclass's
// startScan documents otherwise. Work in flight (requests, the comparison, a change) keeps the
// screen alive until it ends; the screen is always released on the main thread.
#pragma once

#include "duplicates/DuplicateFinder.h"
#include "library/CommonUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"
#include "platform/photos/PHImageManager.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

class DuplicateFinderScreen : public UIViewController, public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
    Q_OBJECT
public:
    // the items shown in the grid, in display order, each once
    std::vector<PHAssetPtr> selectedAssets;
    // the items marked for deletion, in marking order, no repeats; a subset of selectedAssets
    std::vector<PHAssetPtr> assetsToBeDelete;
    // the pictures loaded by the scan, in the order their requests completed
    std::vector<UIImagePtr> imagesArr;
    // the asset of each entry of imagesArr, at the same position
    std::vector<PHAssetPtr> assets;
    // positions in imagesArr / assets of the items found to have a look-alike
    std::vector<int> arrayID;
    // the empty-result message; hidden until a scan ends with nothing to show
    Outlet<QLabel> lblMsg {this, "lblMsg"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int collectionViewNumberOfItemsInSection(UICollectionView* collectionView, int section) override;
    UICollectionViewCell* collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath) override;
    QSizeF collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout* layout, const NSIndexPath& indexPath) override;

public slots:
    void btnBack();
    void btnDelete();

protected:
    struct Traits {
        QString cellReuseIdentifier;      // "CollectionViewCellDuplicateImages"
        QString scanStatus;               // "Find Duplicate Images."
        PermissionWording wording;        // of the permission-denied alert
        DuplicateFinder::AssetURLForm urlForm;
    };
    explicit DuplicateFinderScreen(Traits traits);

    // The grid outlet of the subclass.
    virtual UICollectionView* grid() const = 0;
    // Runs on the main thread once access is granted, after the overlay is shown: fetches the
    // library's items and calls loadImages.
    virtual void startScan() = 0;

    // Asks for the picture of every item of `fetch` (see Flow, loading); `targetSize` is called
    // on the main thread when each request is made. Any thread.
    void loadImages(PHFetchResult<PHAsset> fetch, std::function<QSizeF()> targetSize);
    // Ends a scan that found nothing to load (main thread): the overlay goes, lblMsg shows.
    void finishEmptyScan();

    // A strong reference for work off the main thread: whichever thread drops the last copy,
    // the screen is released on the main queue.
    std::shared_ptr<DuplicateFinderScreen> retainedSelf();

private:
    void recordResult(const PHAssetPtr& asset, UIImagePtr image);
    void compareImages();
    void buildList();
    void deleteMarked(std::vector<PHAssetPtr> marked, std::vector<NSURL> urls);
    void finishDeletion(const std::vector<PHAssetPtr>& gone, bool success, const QString& error);
    bool isMarked(const PHAssetPtr& asset) const;
    void updateDeleteButton();

    Traits m_traits;
    PHImageRequestOptionsPtr m_requestOptions;
};
