/*
 * Carries photo library changes from request to result, and tells observers on the main queue that
 * the library has changed. performChangesCompletionHandler submits a job that waits for the access
 * decision; runChange then collects the block's requests, asks the user about deletions and hands
 * the confirmed work to apply. Refusals and results alike end with the completion, if there is
 * one, followed by done(). Observers live apart from this in one mutex-guarded list, where a burst
 * of notifications shares a single delivery.
 */
#include "PHPhotoLibrary.h"

#include "LibraryDeletion.h"
#include "LibraryFiles.h"
#include "LibraryJobs.h"
#include "PendingChanges.h"
#include "PhotoAuthorization.h"
#include "PhotoLibraryCore.h"
#include "PlatformPrompts.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <mutex>
#include <vector>

namespace {

const QString kNotAuthorized = QStringLiteral("Access to the photo library has not been granted.");

// The live items among `assets`, each once, as the index has them now.
std::vector<AssetRecord> liveRecordsOf(PhotoLibraryCore& core, const std::vector<PHAssetPtr>& assets)
{
    std::vector<AssetRecord> records;
    QSet<QString> seen;
    for (const PHAssetPtr& asset : assets) {
        if (seen.contains(asset->record().uuid))
            continue;
        seen.insert(asset->record().uuid);
        // The asset is a snapshot and may predate a deletion, so the store is asked again. For A,
        // B, A with B already trashed, one record remains and the prompt counts one item.
        std::optional<AssetRecord> record = core.store().recordByUuid(asset->record().uuid);
        if (record && !record->trashed)
            records.push_back(std::move(*record));
    }
    return records;
}

// Carries out the confirmed changes. Returns the problems (empty: all done).
QStringList apply(PhotoLibraryCore& core, const PendingChanges& changes, const std::vector<AssetRecord>& deletions)
{
    QStringList problems;
    // New videos: every source must be a readable movie before anything is copied.
    for (const NSURL& url : changes.newVideos) {
        QString error;
        if (!probeMovieFile(url.path(), &error))
            problems << QStringLiteral("%1 is not a readable movie: %2").arg(url.path(), error);
    }
    // One unreadable source stops the whole change, deletions included. After this point nothing
    // is rolled back: a failed copy is reported, but the other videos and the deletions still go
    // ahead.
    if (!problems.isEmpty())
        return problems;
    const QString folder = QDir(core.config().root).filePath(QStringLiteral("Tessarin"));
    for (const NSURL& url : changes.newVideos) {
        QString error;
        const std::optional<QString> copy = LibraryFiles::copyAsNewFile(url.path(), folder, &error);
        if (!copy) {
            problems << error;
            continue;
        }
        if (!core.addFile(*copy, &error)) {
            // The copy belongs to this change and did not get into the index, so it is removed
            // rather than left in the folder without an entry.
            QFile::remove(*copy);
            problems << error;
        }
    }
    if (!deletions.empty()) {
        const QString message = moveRecordsToTrash(core, deletions).message();
        if (!message.isEmpty())
            problems << message;
    }
    return problems;
}

// Expects access to be granted already. With deletions to confirm, it returns before the change is
// carried out, and done() follows only after the user's answer.
void runChange(const std::function<void()>& changeBlock, const PHPhotoLibrary::ChangeCompletion& completion, LibraryJobs::Done done)
{
    // Captures by value, since the prompt's answer may come after runChange has returned.
    auto finish = [completion, done](bool success, const QString& error) {
        if (!success)
            Console::log(QStringLiteral("Photo library: change failed: %1").arg(error));
        if (completion)
            completion(success, error);
        done();
    };
    const auto core = PhotoLibraryCore::shared();
    if (!core) {
        finish(false, QStringLiteral("The photo library cannot be opened."));
        return;
    }
    auto changes = std::make_shared<PendingChanges>();
    // The pointer is raw and belongs to this thread: it is set only while the block runs, and
    // requests made later or on another thread are ignored.
    PendingChanges::current() = changes.get();
    if (changeBlock)
        changeBlock();
    PendingChanges::current() = nullptr;
    if (!changes->errors.isEmpty()) {
        finish(false, changes->errors.join(QStringLiteral("; ")));
        return;
    }
    // Resolved before the prompt, so the items counted there are the very records moved to the
    // trash. If all of them are already gone, the list is empty and the change proceeds without
    // asking.
    auto deletions = std::make_shared<const std::vector<AssetRecord>>(liveRecordsOf(*core, changes->deletions));
    // Files are copied or moved one by one: quitting lets the change finish rather than leave
    // it half-way. The job begins as soon as the change is sure to run, so that a quit coming
    // right after the answer waits for it.
    auto beginJob = [deletions] {
        return RunningJobs::begin({.title = deletions->empty() ? QStringLiteral("Saving to the photo library") : QStringLiteral("Deletion"),
                                   .askBeforeQuit = true,
                                   .whenQuitting = RunningJobs::WhenQuitting::Finish});
    };
    auto carryOut = [core, changes, deletions, finish](const RunningJobs::JobHandle& job) {
        const QStringList problems = apply(*core, *changes, *deletions);
        // The completion runs before the job ends, so a quit that waits for the job waits for the
        // completion too.
        finish(problems.isEmpty(), problems.join(QStringLiteral(" ")));
        job->end();
    };
    // A block that asked for nothing also takes this path and ends in success.
    if (deletions->empty()) {
        carryOut(beginJob());
        return;
    }
    int photos = 0, videos = 0;
    // The conditional picks the counter to raise: two photos and one video give photos = 2 and
    // videos = 1.
    for (const AssetRecord& record : *deletions)
        (record.mediaType == PHAssetMediaTypeVideo ? videos : photos)++;
    // Nothing has been applied yet, so declining also drops any new videos requested in the same
    // block.
    PlatformPrompts::present(PlatformPrompts::deleteRequest(photos, videos), [carryOut, finish, beginJob](bool accepted) {
        RunningJobs::JobHandle job = accepted ? beginJob() : nullptr;
        // The job is null after a refusal; carryOut dereferences it and so may run only when
        // accepted.
        LibraryJobs::onLibraryThread([accepted, carryOut, finish, job] {
            if (accepted)
                carryOut(job);
            else
                finish(false, PHPhotoLibrary::declinedDeletionText());
        });
    });
}

// The media type goes out as its enum number and the date as ISO text with milliseconds; changing
// either changes what readers of the snapshot receive.
QJsonObject snapshotOf(const AssetRecord& record)
{
    QJsonObject object;
    object.insert(QStringLiteral("localIdentifier"), record.localIdentifier());
    object.insert(QStringLiteral("mediaType"), int(record.mediaType));
    object.insert(QStringLiteral("creationDate"), record.creationDate().toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("originalFilename"), record.originalFilename);
    object.insert(QStringLiteral("path"), record.path);
    object.insert(QStringLiteral("pixelWidth"), record.pixelWidth);
    object.insert(QStringLiteral("pixelHeight"), record.pixelHeight);
    object.insert(QStringLiteral("duration"), record.duration);
    object.insert(QStringLiteral("trashed"), record.trashed);
    return object;
}

} // namespace

QString PHPhotoLibrary::declinedDeletionText()
{
    return QStringLiteral("The user declined the deletion.");
}

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::sharedPhotoLibrary()
{
    static const auto library = std::make_shared<PHPhotoLibrary>();
    return library;
}

void PHPhotoLibrary::performChangesCompletionHandler(std::function<void()> changeBlock, ChangeCompletion completion)
{
    LibraryJobs::submit([changeBlock = std::move(changeBlock), completion = std::move(completion)](LibraryJobs::Done done) {
        // Access is settled before the block runs, so a refusal means the block is not called at
        // all. done travels along by value because the decision may come later.
        PhotoAuthorization::whenDecided([changeBlock, completion, done](bool granted) {
            if (!granted) {
                Console::log(QStringLiteral("Photo library: change failed: ") + kNotAuthorized);
                if (completion)
                    completion(false, kNotAuthorized);
                done();
                return;
            }
            runChange(changeBlock, completion, done);
        });
    });
}

QJsonArray PHPhotoLibrary::automationSnapshot()
{
    QJsonArray assets;
    const auto core = PhotoLibraryCore::shared();
    // A library that cannot be opened gives an empty array, just as one without items does.
    if (!core)
        return assets;
    for (const AssetRecord& record : core->store().records(true))
        assets.append(snapshotOf(record));
    return assets;
}

void PHPhotoLibrary::prepare()
{
    PhotoLibraryCore::shared();
}

void PHPhotoLibrary::stopPreparing()
{
    PhotoLibraryCore::stopRescans();
}

void PHPhotoLibrary::willPrepare()
{
    PhotoLibraryCore::willOpenShared();
}

void PHPhotoLibrary::waitUntilIndexed()
{
    PhotoLibraryCore::waitUntilIndexed();
}

namespace {

// Weak pointers, so registering does not keep an observer alive. The mutex guards both the list
// and deliveryQueued, which is true from the scheduling of a delivery until deliverChanges starts.
struct Observers {
    std::mutex mutex;
    std::vector<std::weak_ptr<PHPhotoLibraryChangeObserver>> list;
    bool deliveryQueued = false;
};

Observers& observers()
{
    static Observers book;
    return book;
}

// How long a change waits for others to join it before observers hear of them.
constexpr double kChangeCoalesceSeconds = 0.2;

void deliverChanges()
{
    std::vector<std::weak_ptr<PHPhotoLibraryChangeObserver>> list;
    {
        std::lock_guard lock(observers().mutex);
        // Cleared before the observers are called, so a change arriving during delivery queues
        // another one instead of being lost.
        observers().deliveryQueued = false;
        std::erase_if(observers().list, [](const auto& observer) { return observer.expired(); });
        // Working from a copy lets observers register or unregister inside photoLibraryDidChange
        // without deadlocking on the mutex. One unregistered after the copy was taken may still be
        // called once.
        list = observers().list;
    }
    for (const auto& weak : list)
        if (const auto observer = weak.lock())
            observer->photoLibraryDidChange();
}

} // namespace

void PHPhotoLibrary::registerChangeObserver(std::weak_ptr<PHPhotoLibraryChangeObserver> observer)
{
    std::lock_guard lock(observers().mutex);
    // Duplicates are kept: an observer registered twice is called twice for each delivery.
    observers().list.push_back(std::move(observer));
}

void PHPhotoLibrary::unregisterChangeObserver(const PHPhotoLibraryChangeObserver* observer)
{
    std::lock_guard lock(observers().mutex);
    // Removes every entry for the observer, and expired ones along the way. During an observer's
    // own destructor its weak pointers no longer lock, so the expired test is what removes them.
    std::erase_if(observers().list, [observer](const auto& weak) {
        const auto alive = weak.lock();
        return !alive || alive.get() == observer;
    });
}

void PHPhotoLibrary::notifyChangeObservers()
{
    {
        std::lock_guard lock(observers().mutex);
        // Without observers nothing is scheduled, so one registered later does not hear of earlier
        // changes. A queued delivery is not postponed: changes at 0, 0.05 and 0.15 seconds share
        // the one due at about 0.2.
        if (observers().list.empty() || observers().deliveryQueued)
            return;
        observers().deliveryQueued = true;
    }
    dispatch_after(kChangeCoalesceSeconds, dispatch_get_main_queue(), deliverChanges);
}

// Resets the shared core and the authorization only; registered observers and a delivery already
// queued stay.
void PHPhotoLibrary::resetForTesting()
{
    PhotoLibraryCore::resetShared();
    PhotoAuthorization::reset();
}
