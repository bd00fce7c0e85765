// Duplicate photo finder scan benchmark. Prints figures; asserts nothing.
//
//   duplicates_scan_bench [--work DIR] [--count N] [--threads T]
//
// 1. Generates a library of N photos (default 10 000; 640 × 480 JPEGs drawn with QPainter and
//    encoded by our JPEG encoder on T threads, every tenth a smaller copy of the one before), or
//    reuses DIR/library when it already holds N photos.
// 2. Runs the real app (`tessarin --ui-test`, headless) on it with a sandbox in DIR and opens the
//    duplicate photo finder twice, each time in a fresh app on the same sandbox:
//      cold   — no thumbnail cached yet (the library also indexes the folder on this first start);
//      cached — the scan's thumbnails are in the disk cache (the realistic repeat scan).
//    A scan is timed by the app's own event log, from the overlay "Find Duplicate Images."
//    appearing to its dismissal (fetch, N image requests, JPEG 0.1 encodes, the facility, the list
//    building), the same code path as a user's tap. Goal for the cached scan: <= 60 s.
// 3. Prints the number of photos listed, the app's CPU time per run and its peak resident memory.
#include "DuplicateMedia.h"
#include "TessarinDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <sys/resource.h>

#include <cstdio>
#include <thread>

namespace {

struct ChildUsage {
    double cpuSeconds;
    long maxRssKb;
};

ChildUsage childUsage()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6, usage.ru_maxrss};
}

struct ScanResult {
    bool ok = false;
    double scanSeconds = 0;
    double wallSeconds = 0;
    int listed = 0;
    double appCpuSeconds = 0;
};

// The time between the overlay's appearance with `text` and its next dismissal, from the event log.
double overlaySeconds(const QJsonObject& state, const QString& text)
{
    double shown = -1;
    for (const QJsonValue& value : state.value("events").toArray()) {
        const QJsonObject event = value.toObject();
        if (event.value("event").toString() != "hud")
            continue;
        if (event.value("visible").toBool() && event.value("text").toString() == text)
            shown = event.value("t").toDouble();
        else if (!event.value("visible").toBool() && shown >= 0)
            return (event.value("t").toDouble() - shown) / 1000.0;
    }
    return -1;
}

// One app on the sandbox: start, open the finder and wait for its list (or, without `scan`, start
// and quit at once: the start-up cost to subtract).
ScanResult scanOnce(const QString& sandbox, const QString& library, bool scan = true)
{
    ScanResult result;
    const ChildUsage before = childUsage();
    {
        TessarinDriver app(TessarinDriver::Options {{"--photos-access", "authorized", "--library", library}, sandbox, true});
        if (!app.waitForTop("HomeScreen", 600)) {
            std::fprintf(stderr, "the app did not reach the home screen\n");
            return result;
        }
        if (!scan) {
            app.waitForIdle(600);
            app.quit();
            result.appCpuSeconds = childUsage().cpuSeconds - before.cpuSeconds;
            result.ok = true;
            return result;
        }
        QElapsedTimer wall;
        wall.start();
        if (!app.tap("btnDuplicateImages").value("ok").toBool() || !app.waitForTop("FindDuplicateImageScreen", 60)
            || !app.waitFor({{"hudText", "Find Duplicate Images."}}, 60) || !app.waitFor({{"hud", "hidden"}}, 1800)) {
            std::fprintf(stderr, "the scan did not finish: %s\n", qPrintable(app.stderrOutput().right(2000)));
            return result;
        }
        result.wallSeconds = wall.nsecsElapsed() / 1e9;
        const QJsonObject state = app.state(0, 0);
        result.scanSeconds = overlaySeconds(state, "Find Duplicate Images.");
        result.listed = state.value("top").toObject().value("outlets").toObject().value("collectionviewDuplicateImages").toObject().value("count").toInt();
        app.quit();
    }
    result.appCpuSeconds = childUsage().cpuSeconds - before.cpuSeconds;
    result.ok = result.scanSeconds >= 0;
    return result;
}

int countPhotos(const QString& folder)
{
    return int(QDir(folder).entryList({"*.JPG"}, QDir::Files).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = QDir::tempPath() + "/tessarin-duplicates-bench";
    int count = 10000;
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--work")
            work = arguments[i + 1];
        else if (arguments[i] == "--count")
            count = arguments[i + 1].toInt();
        else if (arguments[i] == "--threads")
            threads = arguments[i + 1].toInt();
    }
    const QString library = work + "/library";
    const QString sandbox = work + "/sandbox";
    QDir().mkpath(library);

    if (countPhotos(library) != count) {
        QDir(library).removeRecursively();
        QDir(sandbox).removeRecursively();
        QDir().mkpath(library);
        QElapsedTimer timer;
        timer.start();
        const int written = DuplicateMedia::writePhotoLibrary(library, count, 1000, threads);
        std::printf("generated %d photos (640 x 480) in %.1f s on %d threads\n", written, timer.nsecsElapsed() / 1e9, threads);
    } else {
        std::printf("reusing %d photos in %s\n", count, qPrintable(library));
    }
    QDir(sandbox).removeRecursively();

    std::printf("duplicate photo finder, %d photos, scan from overlay shown to list shown:\n", count);
    double cachedCpu = 0;
    for (const char* name : {"cold", "cached"}) {
        const ScanResult scan = scanOnce(sandbox, library);
        if (!scan.ok) {
            std::printf("  %-6s  failed\n", name);
            return 1;
        }
        std::printf("  %-6s  %6.1f s  (tap to list %.1f s; %d photos listed; app CPU %.1f s for the whole run)\n", name,
                    scan.scanSeconds, scan.wallSeconds, scan.listed, scan.appCpuSeconds);
        cachedCpu = scan.appCpuSeconds;
    }
    const ScanResult startOnly = scanOnce(sandbox, library, false);
    std::printf("  app start and quit alone: CPU %.1f s, so the cached scan used about %.1f s of CPU\n",
                startOnly.appCpuSeconds, cachedCpu - startOnly.appCpuSeconds);
    std::printf("goal for the cached scan: <= 60 s\n");
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min) at the end: %s", loadavg.readLine().constData());
    std::printf("peak resident memory of the app: %.0f MB\n", childUsage().maxRssKb / 1024.0);
    return 0;
}
