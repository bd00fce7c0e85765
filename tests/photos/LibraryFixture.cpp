/*
 * Gives each test a photo library of its own inside a temporary folder, with helpers to put files
 * there and to look at the result. Files are written straight to disk, so a test writes them,
 * calls reopen() to have them scanned, and then uses fetch(). The library is shared by the whole
 * process, so SetUp(), TearDown() and reopen() reset it. Background work is awaited through
 * waitUntil(), which keeps the main thread's events running meanwhile.
 */
#include "LibraryFixture.h"

#include "platform/photos/PHAssetChangeRequest.h"

#include "TestClips.h"
#include "TestImages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PlatformPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

// The sandbox is checked first, because the paths of the library are built from it. Prompts are
// answered with yes and access is granted, so a test that needs something else has to set it after
// this.
void LibraryFixture::SetUp()
{
    ASSERT_TRUE(m_sandbox.isValid());
    configure();
    PlatformPrompts::setPresenter(nullptr);
    PlatformPrompts::setDefaultAnswer(true);
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
}

void LibraryFixture::TearDown()
{
    // Background work has to end before the reset, or it could still be using the library that is
    // being dropped.
    waitIdle();
    PlatformPrompts::setPresenter(nullptr);
    PHPhotoLibrary::resetForTesting();
}

// The paths are set before the reset, so the library opened next already uses the sandbox.
void LibraryFixture::configure(const QString& photosAccess)
{
    LaunchOptions options;
    options.sandbox = m_sandbox.path();
    options.photosAccess = photosAccess;
    AppPaths::configure(options);
    PHPhotoLibrary::resetForTesting();
}

QString LibraryFixture::library() const
{
    return AppPaths::library();
}

QString LibraryFixture::trash() const
{
    return AppPaths::trash();
}

QString LibraryFixture::outside() const
{
    return AppPaths::ensure(m_sandbox.path() + "/outside");
}

// Takes the picture as it should look and stores it turned to suit `orientation`, so a correct
// reader gets `upright` back. With orientation 1 and no valid date the file carries no EXIF block.
QString LibraryFixture::writeJpeg(const QString& relative, const QImage& upright, int orientation, const QDateTime& captured)
{
    const QImage stored = testimg::storedFor(upright, orientation);
    QByteArray jpeg = testimg::plainJpeg(stored, 92);
    if (orientation != 1 || captured.isValid()) {
        const QString date = captured.isValid() ? captured.toString("yyyy:MM:dd HH:mm:ss") : QString();
        // An offset is written only for times that carry a fixed one; a plain UTC time gets none.
        // An offset of -19800 seconds gives "-05:30": 19800 / 3600 is 5, and the remaining 1800
        // seconds are 30 minutes.
        const QString offset = captured.isValid() && captured.timeSpec() == Qt::OffsetFromUTC
            ? QString("%1%2:%3").arg(captured.offsetFromUtc() < 0 ? '-' : '+').arg(std::abs(captured.offsetFromUtc()) / 3600, 2, 10, QChar('0')).arg(std::abs(captured.offsetFromUtc()) % 3600 / 60, 2, 10, QChar('0'))
            : QString();
        jpeg = testimg::withExif(jpeg, testimg::exifBlock(orientation == 1 ? 0 : orientation, date, offset));
    }
    return writeBytes(relative, jpeg);
}

// Makes missing parent folders and replaces an existing file. The file is closed when `out` goes
// out of scope, so the caller finds the bytes on disk.
QString LibraryFixture::writeBytes(const QString& relative, const QByteArray& bytes)
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    out.write(bytes);
    return file;
}

QString LibraryFixture::copyClip(int clip, const QString& relative)
{
    const QString source = TestClips::path(TestClip(clip));
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QFile::copy() does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(source, file)) << source.toStdString();
    return file;
}

// Sets the access time to the same value as the modification time. The milliseconds are split into
// seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
void LibraryFixture::setModified(const QString& file, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// Acts as a new start of the application: after the reset, shared() opens the library again, and
// the counters of that scan are returned.
ScanStats LibraryFixture::reopen()
{
    waitIdle();
    PHPhotoLibrary::resetForTesting();
    return PhotoLibraryCore::shared()->lastScan();
}

PHFetchResult<PHAsset> LibraryFixture::fetch(PHAssetMediaType type, bool ascending)
{
    auto options = std::make_shared<PHFetchOptions>();
    options->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending("creationDate", ascending)};
    return PHAsset::fetchAssetsWithMediaTypeOptions(type, options);
}

QStringList LibraryFixture::identifiers(const PHFetchResult<PHAsset>& result)
{
    QStringList out;
    for (const PHAssetPtr& asset : result.allObjects())
        out << asset->localIdentifier();
    return out;
}

QStringList LibraryFixture::fileNames(const PHFetchResult<PHAsset>& result)
{
    QStringList out;
    for (const PHAssetPtr& asset : result.allObjects())
        out << QFileInfo(asset->filePath()).fileName();
    return out;
}

// Tests the condition before the clock, so one that already holds returns at once. Call it on the
// main thread: handlers sent there run only while events are processed.
bool LibraryFixture::waitUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool LibraryFixture::waitIdle(double seconds)
{
    return waitUntil([] { return dispatch_is_idle(0); }, seconds);
}

// Waits for the completion handler and then for idle, so `calls` would also show a second
// completion. The assets are captured by value, since the change block may run later.
std::shared_ptr<LibraryFixture::DeletionOutcome> LibraryFixture::deleteAssets(const std::vector<PHAssetPtr>& assets)
{
    auto outcome = std::make_shared<DeletionOutcome>();
    PHPhotoLibrary::sharedPhotoLibrary()->performChangesCompletionHandler(
        [assets] { PHAssetChangeRequest::deleteAssets(assets); },
        [outcome](bool success, const QString& error) {
            outcome->success = success;
            outcome->error = error;
            outcome->calls++;
        });
    EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }));
    EXPECT_TRUE(waitIdle());
    return outcome;
}
