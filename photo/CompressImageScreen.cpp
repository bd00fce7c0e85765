/*
 * Drives the grid and the Done action of the compression tool around one PhotoCompressionJob.
 * startJob creates the job once and sizes m_shown and m_fullSizes, which the job's handlers fill
 * and the cells read. The handlers reach the screen through a weak pointer and store a result
 * before showCell updates the visible cell. btnDone starts a run on the same job, runFinished
 * turns its results into records, and prepareForSegue copies those to the preview screen.
 */
#include "CompressImageScreen.h"

#include "ui_CompressImageScreen.h"

#include "library/CollectionViewCell.h"
#include "library/CommonUtils.h"
#include "photo/CompressImagesPreview.h"
#include "photo/PhotoCompression.h"
#include "photo/PhotoGrid.h"
#include "photo/PhotoSizeTexts.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

#include <algorithm>
#include <cmath>

TESS_REGISTER_SCREEN(CompressImageScreen)

namespace {

const QString kStatus = QStringLiteral("Compressing Images...");

// Previews fit a square of the grid cell's side in pixels, and never less than this: a cell then
// draws its photo from a picture about its own size.
constexpr int kMinimumPreviewSide = 256;

} // namespace

CompressImageScreen::~CompressImageScreen() = default;

void CompressImageScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setTintColor(UIColor::blueColor());
    // This runs again when the user returns from the preview; startJob then keeps the existing job
    // with its previews and sizes.
    startJob();
}

void CompressImageScreen::startJob()
{
    // Makes repeated calls harmless, so every method that needs the job can call this first. The
    // photos must be set before the first call and keep their number afterwards, because the
    // vectors below are sized only once.
    if (m_job)
        return;
    const std::size_t count = arrOfSelectedImages.size();
    // Sized before the job exists, so that each handler finds the slot for its photo.
    m_shown.assign(count, nullptr);
    m_fullSizes.assign(count, std::nullopt);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    auto screen = [weakSelf] { return std::dynamic_pointer_cast<CompressImageScreen>(weakSelf.lock()); };
    PhotoCompressionJob::Handlers handlers;
    handlers.previewReady = [screen](std::size_t item, UIImagePtr shown) {
        if (auto self = screen(); self && item < self->m_shown.size()) {
            self->m_shown[item] = std::move(shown);
            self->showCell(item);
        }
    };
    // A length of -1 is stored as well, but the cells show only lengths of 0 or more, so that
    // label stays empty.
    handlers.sizeKnown = [screen](std::size_t item, qint64 bytes) {
        if (auto self = screen(); self && item < self->m_fullSizes.size()) {
            self->m_fullSizes[item] = bytes;
            self->showCell(item);
        }
    };
    handlers.progress = [](std::size_t done, std::size_t total) {
        // Only while this run's overlay is up.
        const ProgressHUD::State hud = ProgressHUD::state();
        // A report can arrive after Cancel has dismissed the overlay or while another message is
        // up; matching the text keeps it from bringing the ring back. With 3 of 4 photos done the
        // ring shows 0.75.
        if (hud.visible && hud.progress && hud.text == kStatus)
            ProgressHUD::showProgress(double(done) / double(total), kStatus);
    };
    handlers.finished = [screen](std::vector<PhotoCompressionJob::Compressed> results) {
        if (auto self = screen())
            self->runFinished(std::move(results));
    };
    // Converts the cell width to device pixels, rounding up. A cell 180 wide at ratio 2 gives 360,
    // while at ratio 1 its 180 is raised to 256.
    int side = kMinimumPreviewSide;
    if (UICollectionView* grid = collectionViewCompressImage)
        side = std::max(side, int(std::ceil(PhotoGrid::itemSize(grid).width() * grid->devicePixelRatioF())));
    m_job = std::make_unique<PhotoCompressionJob>(arrOfSelectedImages, QSize(side, side), std::move(handlers));
}

void CompressImageScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int CompressImageScreen::collectionViewNumberOfItemsInSection(UICollectionView*, int)
{
    return int(arrOfSelectedImages.size());
}

UICollectionViewCell* CompressImageScreen::collectionViewCellForItemAtIndexPath(UICollectionView* collectionView, const NSIndexPath& indexPath)
{
    auto* cell = collectionView->dequeueReusableCell<CollectionViewCell>(QStringLiteral("CollectionViewCellCompressImage"), indexPath);
    // The negative check comes before the conversion to size_t, which would turn -1 into a huge
    // index.
    if (!cell || indexPath.item < 0 || size_t(indexPath.item) >= arrOfSelectedImages.size())
        return cell;
    // Ensures that m_shown and m_fullSizes have their slots before they are indexed, even if the
    // grid asks for a cell before viewWillAppear.
    startJob();
    const size_t item = size_t(indexPath.item);
    // Until its preview is made the photo shows as the placeholder; a full-size photo is never
    // decoded here.
    if (cell->ivImage)
        cell->ivImage->setImage(m_shown[item] ? m_shown[item] : placeholderImage());
    // An unknown size clears the text, so a reused cell does not show the size of another photo.
    if (cell->lblSize) {
        const std::optional<qint64> bytes = m_fullSizes[item];
        cell->lblSize->setText(bytes && *bytes >= 0 ? wholeSizeText(*bytes) : QString());
    }
    return cell;
}

// Updates a cell in place without reloading it. When the grid has no cell for the item nothing is
// lost, as the stored values are used once the cell is requested. Callers check the index against
// the vectors.
void CompressImageScreen::showCell(std::size_t item)
{
    UICollectionView* grid = collectionViewCompressImage;
    auto* cell = grid ? qobject_cast<CollectionViewCell*>(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItemInSection(int(item), 0))) : nullptr;
    if (!cell)
        return;
    if (cell->ivImage && m_shown[item])
        cell->ivImage->setImage(m_shown[item]);
    const std::optional<qint64> bytes = m_fullSizes[item];
    if (cell->lblSize && bytes && *bytes >= 0)
        cell->lblSize->setText(wholeSizeText(*bytes));
}

QSizeF CompressImageScreen::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView* collectionView, UICollectionViewLayout*, const NSIndexPath&)
{
    return PhotoGrid::itemSize(collectionView);
}

void CompressImageScreen::btnDone()
{
    // Guarantees that m_job is set before it is dereferenced below.
    startJob();
    // The overlay has to carry kStatus before the run starts, since the progress handler ignores
    // reports while it sees any other text.
    ProgressHUD::showProgress(0.0, kStatus);
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    // The overlay can outlive the screen, so the handler holds it weakly and dismisses the overlay
    // in either case.
    ProgressHUD::setCancelHandler([weakSelf] {
        if (auto self = std::dynamic_pointer_cast<CompressImageScreen>(weakSelf.lock()); self && self->m_job)
            self->m_job->cancelRun();
        ProgressHUD::dismiss();
    });
    // Closing the window asks first; quitting stops the run (it keeps nothing on disk).
    RunningJobs::JobHandle running = RunningJobs::begin(
        {.title = QStringLiteral("Photo compression"), .askBeforeQuit = true, .stop = m_job->canceller()});
    m_job->compress(kPhotoCompressionQuality, running);
}

void CompressImageScreen::runFinished(std::vector<PhotoCompressionJob::Compressed> results)
{
    ProgressHUD::dismiss();
    std::vector<CompressedPhotoRecord> records;
    records.reserve(results.size());
    // Results without an image are skipped and the order is kept: five results with one missing
    // image give four records.
    for (PhotoCompressionJob::Compressed& result : results)
        if (result.image)
            records.push_back(makeCompressedPhotoRecord(std::move(result.image), result.bytes));
    // Stored before the segue, because prepareForSegue reads this field. The segue is performed
    // even when no record is left.
    arrOfCompressImage = std::move(records);
    performSegueWithIdentifier(QStringLiteral("segue_previewCompressImage"));
}

void CompressImageScreen::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != QLatin1String("segue_previewCompressImage"))
        return;
    if (auto* preview = segue.destination<CompressImagesPreview>())
        preview->arrOfCompressImage = arrOfCompressImage;
}
