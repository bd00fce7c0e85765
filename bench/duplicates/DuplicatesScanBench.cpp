// Duplicate photo finder scan benchmark. Prints figures; asserts nothing.
//
//   duplicates_scan_bench [--work DIR] [--count N] [--threads T] [--peer N] [--only photos|look-alikes]
//
// For each of two generated libraries of N photos (default 10 000; 640 × 480 JPEGs drawn with
// QPainter and encoded by our JPEG encoder on T threads; reused when DIR already holds them):
//   photos      — every tenth photo is followed by a smaller copy of it;
//   look-alikes — 50 families of look-alike shots (one photo, each shot with its own small spot
//                 and grain), the kind of crowd a burst or a folder of screenshots gives;
// runs the real app (`tessarin --ui-test`, headless) on it with a fresh sandbox and opens the
// duplicate photo finder twice, each time in a fresh app on the same sandbox:
//   first  — nothing known yet (the library also indexes the folder on this first start);
//   repeat — nothing changed: every fingerprint comes from the library index.
// A scan is timed by the app's own event log, from the overlay "Find Duplicate Images." appearing
// to its dismissal, the same code path as a user's tap. Goals: first <= 30 s, repeat <= 5 s, peak
// memory <= 600 MB (the largest resident size of any app run so far is printed after each run).
// With --peer N, the peer tool findimagedupes (its fingerprint file kept between runs, the same
// way) is run on the first N photos next to the app on the same N photos, first and repeat.
#include "DuplicateMedia.h"
#include "TessarinDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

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
        if (event.value("visible").toBool() && event.value("text").toString() == text) {
            if (shown < 0) // the first appearance; later ones move the progress ring on
                shown = event.value("t").toDouble();
        }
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

double peakMb()
{
    return childUsage().maxRssKb / 1024.0;
}

// Runs findimagedupes on `folder` with its fingerprint file `db`; the wall time in seconds and the
// number of lines (groups) it printed.
std::pair<double, int> runPeer(const QString& folder, const QString& db)
{
    QProcess peer;
    QElapsedTimer timer;
    timer.start();
    peer.start("findimagedupes", {"-q", "-R", "-f", db, folder});
    peer.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int groups = int(peer.readAllStandardOutput().count('\n'));
    return {seconds, groups};
}

bool scanLibrary(const char* kind, const QString& library, const QString& sandbox)
{
    QDir(sandbox).removeRecursively();
    std::printf("%s: duplicate photo finder, %d photos, scan from overlay shown to list shown:\n", kind, countPhotos(library));
    for (const char* name : {"first", "repeat"}) {
        const ScanResult scan = scanOnce(sandbox, library);
        if (!scan.ok) {
            std::printf("  %-6s  failed\n", name);
            return false;
        }
        std::printf("  %-6s  %6.1f s  (tap to list %.1f s; %d photos listed; app CPU %.1f s for the whole run; peak RSS so far %.0f MB)\n",
                    name, scan.scanSeconds, scan.wallSeconds, scan.listed, scan.appCpuSeconds, peakMb());
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = QDir::tempPath() + "/tessarin-duplicates-bench";
    int count = 10000;
    int peerCount = 0;
    QString only; // "photos" or "look-alikes": scan that library alone
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--work")
            work = arguments[i + 1];
        else if (arguments[i] == "--count")
            count = arguments[i + 1].toInt();
        else if (arguments[i] == "--threads")
            threads = arguments[i + 1].toInt();
        else if (arguments[i] == "--peer")
            peerCount = arguments[i + 1].toInt();
        else if (arguments[i] == "--only")
            only = arguments[i + 1];
    }

    const QString photos = work + "/library";
    const QString lookAlikes = work + "/look-alikes";
    for (const QString& library : {photos, lookAlikes}) {
        if (countPhotos(library) == count) {
            std::printf("reusing %d photos in %s\n", count, qPrintable(library));
            continue;
        }
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        QElapsedTimer timer;
        timer.start();
        const int written = library == photos ? DuplicateMedia::writePhotoLibrary(library, count, 1000, threads)
                                              : DuplicateMedia::writeLookAlikeLibrary(library, count, 50, threads);
        std::printf("generated %d photos (640 x 480) in %s in %.1f s on %d threads\n", written, qPrintable(library), timer.nsecsElapsed() / 1e9, threads);
    }

    if ((only != "look-alikes" && !scanLibrary("photos", photos, work + "/sandbox"))
        || (only != "photos" && !scanLibrary("look-alikes", lookAlikes, work + "/sandbox-look-alikes")))
        return 1;
    std::printf("goals: first scan <= 30 s, repeat scan <= 5 s, peak memory <= 600 MB\n");

    if (peerCount > 0) {
        const QString subset = work + "/peer-library";
        QDir(subset).removeRecursively();
        QDir().mkpath(subset);
        const QStringList names = QDir(photos).entryList({"*.JPG"}, QDir::Files, QDir::Name).mid(0, peerCount);
        for (const QString& name : names)
            QFile::copy(photos + "/" + name, subset + "/" + name);
        const QString db = work + "/peer-fingerprints";
        QFile::remove(db);
        std::printf("side by side on %d photos (wall seconds; the app's scan from its overlay):\n", int(names.size()));
        const ScanResult appFirst = scanOnce(work + "/sandbox-peer", subset);
        const auto [peerFirst, peerGroups] = runPeer(subset, db);
        const ScanResult appRepeat = scanOnce(work + "/sandbox-peer", subset);
        const auto [peerRepeat, peerGroups2] = runPeer(subset, db);
        std::printf("  first   tessarin %6.1f s   findimagedupes %6.1f s   ratio %.2f\n", appFirst.scanSeconds, peerFirst, appFirst.scanSeconds / peerFirst);
        std::printf("  repeat  tessarin %6.1f s   findimagedupes %6.1f s   ratio %.2f\n", appRepeat.scanSeconds, peerRepeat, appRepeat.scanSeconds / peerRepeat);
        std::printf("  listed: tessarin %d photos; findimagedupes %d groups\n", appRepeat.listed, peerGroups2);
        (void)peerGroups;
        QDir(work + "/sandbox-peer").removeRecursively();
        QDir(subset).removeRecursively();
    }
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min) at the end: %s", loadavg.readLine().constData());
    std::printf("peak resident memory of the app over all runs: %.0f MB\n", peakMb());
    return 0;
}
