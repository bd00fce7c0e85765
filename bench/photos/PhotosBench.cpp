// Photo-library benchmark. Prints figures and ratios; asserts nothing.
//
//   photos_bench [--work DIR] [--rounds N]
//
// 1. A 300 x 300 aspect-fit image request (synchronous, as the grids make it) of a 12-megapixel
//    JPEG: cold (no thumbnail cached: decode at the DCT scale, resample) against
//    `vipsthumbnail in.jpg --size 300x300` on the same file, one process per round (its
//    start-up is measured and printed too); then from the cache, from memory and from disk.
//    Goals: cold <= 1.2 x vips, cached <= 2 ms (median).
// 2. Start-up rescan of an unchanged library of 10 000 small photos in 100 folders
//    (goal <= 1 s); the first indexing of it is printed too.
// 3. A creation-date fetch (newest first) of the photos of an index of 100 000 items (rows
//    inserted directly), goal <= 100 ms; reading every asset of the result is printed too.
//
// Medians over the rounds; CPU time (user + system) beside wall time for the in-process figures.
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/photos/DemoScenes.h"
#include "platform/photos/LibraryScanner.h"
#include "platform/photos/PHImageManager.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoLibraryCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, all threads included. With RUSAGE_CHILDREN it covers
// only children that have ended and been waited for.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wallMs;
    // Can exceed wallMs when several threads work at once.
    double cpuMs;
};

Timing measure(const std::function<void()>& work)
{
    const double cpu = cpuSeconds();
    const auto start = Clock::now();
    work();
    // The braces evaluate left to right, so the wall clock is read before the closing getrusage()
    // call and does not include it. CPU time that other threads of the process spend meanwhile is
    // counted too.
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), (cpuSeconds() - cpu) * 1000};
}

// Takes a copy, so the caller's order is kept. An even number of values gives the upper of the
// middle two: 3 for 1, 2, 3, 4. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A camera-like 4000 x 3000 JPEG: a drawn landscape with sensor noise, 4:2:0, quality 92.
QByteArray cameraJpeg()
{
    QImage image = DemoScenes::draw(DemoScenes::Kind::Forest, QSize(4000, 3000), 7).convertToFormat(QImage::Format_RGB888);
    // A fixed seed, so every run compresses the same noise.
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        // Each colour byte moves by -8 to 8 on its own: bounded(17) gives 0 to 16. The clamp stops
        // 250 + 8 from wrapping round to a dark 2.
        for (int x = 0; x < image.width() * 3; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(random.bounded(17)) - 8, 0, 255));
    }
    tjhandle handle = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output, which then has to be released
    // with tjFree().
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, image.constBits(), image.width(), image.bytesPerLine(), image.height(), TJPF_RGB, &out, &size, TJSAMP_420, 92, TJFLAG_ACCURATEDCT);
    // QByteArray copies the bytes, so the buffer can be freed right after.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

QByteArray smallJpeg(unsigned seed)
{
    QImage image(16, 12, QImage::Format_RGB888);
    // The hue must stay within 0 to 359, hence the remainder. Seeds 360 apart therefore give the
    // same picture, so the files of a large library differ by path more than by content.
    image.fill(QColor::fromHsv(int(seed % 360), 200, 200));
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // bytesPerLine() is passed as the pitch because QImage aligns its rows to 4 bytes.
    tjCompress2(handle, image.constBits(), image.width(), image.bytesPerLine(), image.height(), TJPF_RGB, &out, &size, TJSAMP_420, 80, 0);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure. QFile does not create missing folders, so the parent must
    // exist.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

UIImagePtr requestThumbnail(const PHAssetPtr& asset)
{
    auto options = std::make_shared<PHImageRequestOptions>();
    // The handler below writes to a local variable by reference, so it has to run before this
    // function returns.
    options->setSynchronous(true);
    UIImagePtr result;
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, QSizeF(300, 300), PHImageContentModeAspectFit, options, [&](UIImagePtr image, const QVariantMap&) { result = image; });
    return result;
}

void runQuietly(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Discarding the output keeps the child's messages from mixing with the printed figures.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits without a time limit. This also reaps the child, without which its CPU time would not
    // show up under RUSAGE_CHILDREN.
    process.waitForFinished(-1);
}

// Runs this thread's Qt events between checks, so that work needing its event loop can finish.
// There is no time limit: work that never ends would hold the benchmark here.
void waitIdle()
{
    while (!dispatch_is_idle(0)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void thumbnailBench(const QString& work, int rounds)
{
    LaunchOptions options;
    options.sandbox = work + "/thumb";
    // The sandbox is set before library() is asked for a path, and the photo is written before the
    // first fetch looks for it.
    AppPaths::configure(options);
    PHPhotoLibrary::resetForTesting();
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    const QString file = AppPaths::library() + "/IMG_0001.JPG";
    const QByteArray jpeg = cameraJpeg();
    writeFile(file, jpeg);
    std::printf("1. 300 x 300 request of a 4000 x 3000 JPEG (%.1f MB), %d rounds\n", jpeg.size() / 1e6, rounds);

    const PHAssetPtr asset = PHAsset::fetchAssetsWithMediaTypeOptions(PHAssetMediaTypeImage, nullptr).firstObject();
    if (!asset) {
        std::printf("   the photo was not indexed\n");
        return;
    }
    auto core = PhotoLibraryCore::shared();
    std::vector<double> coldWall, coldCpu, memoryHit, diskHit, vips, vipsStart;
    QSize size;
    for (int i = 0; i < rounds; ++i) {
        // The previous round may still be writing its cache entry in the background. Clearing
        // before that ends could leave the entry behind and make this round a warm one.
        waitIdle();
        core->thumbnails().clearMemory();
        // Both caches have to go; with the files left on disk, the request would measure the disk
        // cache instead of a decode.
        QDir(core->thumbnails().folder()).removeRecursively();
        const Timing cold = measure([&] { size = requestThumbnail(asset)->size().toSize(); });
        coldWall.push_back(cold.wallMs);
        coldCpu.push_back(cold.cpuMs);
    }
    // The loops below need the cache entry of the last cold round, so its write must be complete.
    waitIdle();
    // Cached requests are short, so they are repeated more often: 9 rounds give 450 samples from
    // memory and 90 from disk.
    for (int i = 0; i < rounds * 50; ++i)
        memoryHit.push_back(measure([&] { requestThumbnail(asset); }).wallMs);
    for (int i = 0; i < rounds * 10; ++i) {
        // Only the memory cache is emptied, so each request has to go to the files on disk.
        core->thumbnails().clearMemory();
        diskHit.push_back(measure([&] { requestThumbnail(asset); }).wallMs);
    }
    std::vector<double> vipsCpu;
    for (int i = 0; i < rounds; ++i) {
        // measure() sees only this process's CPU time, so the child's is taken as a difference of
        // RUSAGE_CHILDREN. It is read again before the start-up run below, which would otherwise
        // be added to it.
        const double childCpu = cpuSeconds(RUSAGE_CHILDREN);
        vips.push_back(measure([&] { runQuietly("vipsthumbnail", {file, "--size", "300x300", "-o", work + "/vips-out.jpg"}); }).wallMs);
        vipsCpu.push_back((cpuSeconds(RUSAGE_CHILDREN) - childCpu) * 1000);
        vipsStart.push_back(measure([&] { runQuietly("vipsthumbnail", {"--vips-version"}); }).wallMs);
    }
    std::printf("   ours, cold:            %7.2f ms wall, %7.2f ms CPU (result %d x %d)\n", median(coldWall), median(coldCpu), size.width(), size.height());
    std::printf("   vipsthumbnail:         %7.2f ms wall, %7.2f ms CPU (process start-up alone %.2f ms wall)\n", median(vips), median(vipsCpu), median(vipsStart));
    // With 60 ms cold, 50 ms for vips and 10 ms of start-up, the ratios are 1.2 and 60 / 40 = 1.5.
    // The floor of 0.01 guards against a difference of zero or below when the timings are noisy.
    std::printf("   ratio cold / vips:     %7.2f   (goal <= 1.2; without vips's start-up %.2f)\n",
                median(coldWall) / median(vips), median(coldWall) / std::max(0.01, median(vips) - median(vipsStart)));
    std::printf("   ratio of CPU times:    %7.2f   (ours includes the background write of the cache entry)\n", median(coldCpu) / std::max(0.01, median(vipsCpu)));
    std::printf("   ours, cached (memory): %7.3f ms median   (goal <= 2 ms)\n", median(memoryHit));
    std::printf("   ours, cached (disk):   %7.3f ms median   (goal <= 2 ms)\n", median(diskHit));
}

void rescanBench(const QString& work, int rounds)
{
    const QString root = work + "/rescan/library";
    for (int folder = 0; folder < 100; ++folder) {
        QDir().mkpath(QString("%1/%2").arg(root).arg(folder, 3, 10, QChar('0')));
        // File numbers run on across folders, so names are unique in the whole library: folder 12,
        // i 34 is 012/IMG_01234.JPG.
        for (int i = 0; i < 100; ++i)
            writeFile(QString("%1/%2/IMG_%3.JPG").arg(root).arg(folder, 3, 10, QChar('0')).arg(folder * 100 + i, 5, 10, QChar('0')), smallJpeg(unsigned(folder * 100 + i)));
    }
    PhotoLibraryCore::Config config;
    config.root = root;
    config.indexFile = work + "/rescan/index.sqlite";
    config.thumbnailDir = work + "/rescan/thumbnails";
    config.trashDir = work + "/rescan/Trash";
    ScanStats stats;
    // The time covers opening the library as well as the scan, as a start of the app would.
    const Timing first = measure([&] { stats = PhotoLibraryCore::open(config)->lastScan(); });
    std::printf("2. Library of %d files: first indexing %.0f ms (%d read)\n", stats.files, first.wallMs, stats.probed);
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        // `stats` is overwritten each round, so the counts printed below are those of the last
        // round, while the times are medians.
        const Timing again = measure([&] { stats = PhotoLibraryCore::open(config)->lastScan(); });
        wall.push_back(again.wallMs);
        cpu.push_back(again.cpuMs);
    }
    std::printf("   start-up rescan, unchanged: %.1f ms wall, %.1f ms CPU (%d unchanged, %d read)   (goal <= 1000 ms)\n",
                median(wall), median(cpu), stats.unchanged, stats.probed);
}

void fetchBench(const QString& work, int rounds)
{
    PhotoLibraryCore::Config config;
    config.root = work + "/fetch/library";
    config.indexFile = work + "/fetch/index.sqlite";
    config.thumbnailDir = work + "/fetch/thumbnails";
    config.trashDir = work + "/fetch/Trash";
    QDir().mkpath(config.root);
    auto core = PhotoLibraryCore::open(config, false);
    {
        // One transaction spans all the inserts, which spares a commit for each row. The inner
        // block ends it before the timed fetches start.
        AssetStore::Transaction transaction(core->store());
        QRandomGenerator random(11);
        for (int i = 0; i < 100000; ++i) {
            MediaFacts facts;
            // Every tenth item is a video, so the image fetch has 90 000 of the 100 000 rows to
            // find and sort.
            facts.mediaType = i % 10 == 0 ? PHAssetMediaTypeVideo : PHAssetMediaTypeImage;
            facts.pixelWidth = 4032;
            facts.pixelHeight = 3024;
            facts.duration = facts.mediaType == PHAssetMediaTypeVideo ? 12.5 : 0;
            // Whole seconds spread at random over about 9.5 years, so insertion order is no help
            // to the sort. The cast comes before the multiplication because the product reaches 3
            // x 10^11, too large for 32 bits.
            facts.creationMs = 1'500'000'000'000LL + std::int64_t(random.bounded(300'000'000)) * 1000;
            core->store().insert(newRecordFor(QString("%1/%2/IMG_%3.JPG").arg(config.root).arg(i / 1000).arg(i), facts, {3'000'000, 0}));
        }
    }
    auto newestFirst = std::make_shared<PHFetchOptions>();
    newestFirst->sortDescriptors = {NSSortDescriptor::sortDescriptorWithKeyAscending("creationDate", false)};
    std::vector<double> fetchWall, fetchCpu, readWall, readCpu;
    std::size_t count = 0;
    for (int i = 0; i < rounds; ++i) {
        PHFetchResult<PHAsset> result;
        // count() is inside the timed work, so anything put off until the result is used still
        // counts towards the fetch.
        const Timing fetched = measure([&] { result = core->fetch(PHAssetMediaTypeImage, newestFirst); count = result.count(); });
        // Timed apart from the fetch, since the goal applies to the fetch alone.
        const Timing read = measure([&] { result.allObjects(); });
        fetchWall.push_back(fetched.wallMs);
        fetchCpu.push_back(fetched.cpuMs);
        readWall.push_back(read.wallMs);
        readCpu.push_back(read.cpuMs);
    }
    std::printf("3. Index of 100000 items: creation-date fetch of %zu photos %.1f ms wall, %.1f ms CPU (median)   (goal <= 100 ms)\n",
                count, median(fetchWall), median(fetchCpu));
    std::printf("   reading every asset of the result: %.1f ms wall, %.1f ms CPU (median)\n", median(readWall), median(readCpu));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString workArg;
    int rounds = 9;
    // Stopping one short of the end means an option always has a value after it; the inner ++i
    // steps over that value. Other arguments are ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--work")
            workArg = argv[++i];
        else if (QString(argv[i]) == "--rounds")
            rounds = std::max(1, QString(argv[++i]).toInt());
    }
    // Removed with its contents when main returns; files under a --work folder stay.
    QTemporaryDir temporary;
    const QString work = workArg.isEmpty() ? temporary.path() : workArg;
    QDir().mkpath(work);
    thumbnailBench(work, rounds);
    rescanBench(work, rounds);
    fetchBench(work, rounds);
    // Background work may still be using files under `work`, so it has to end before the temporary
    // folder is removed.
    waitIdle();
    return 0;
}
