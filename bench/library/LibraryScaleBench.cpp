// Library scale: the duplicate photo finder and the first index on large libraries of real
// photos. Prints figures; asserts nothing.
//
//   library_scale_bench --before BIN [--after BIN] [--work DIR] [--count N] [--index-count M]
//                       [--load quiet,busy] [--jobs scan,index]
//
// Media (made once under DIR, default <build>/bench-media, from the photos of Debian's
// wallpaper packages, RealPhotos.h): a library of N (default 40 800) JPEGs cut to 1024 px,
// and one of M (default 100 000) cut to 512 px for the index (it reads headers, not pixels).
// Each job runs the app built as BIN (--before) and as --after (default: this build's
// tessarin) one after the other, quiet and with two other programs spinning (busy):
//   scan   a fresh sandbox; the first start indexes the library (waited for), then the
//          duplicate photo finder's first scan; a second app on the same sandbox scans again
//          (every fingerprint known). Scan time from the overlay "Find Duplicate Images."
//          appearing to its dismissal (the app's event log); the app's peak resident memory.
//          Goals: first <= 30 s, repeat <= 3 s, peak <= 600 MB.
//   index  the first start on the M-photo library with the photo picker opened at once: the
//          longest answer to `state` (every 50 ms) while it indexes, when the first items and
//          when all M are listed. Goal: no answer slower than 100 ms.
#include "AppStalls.h"
#include "RealPhotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct ScanFigures {
    bool ok = false;
    double seconds = -1;
    int listed = 0;
    double peakMb = 0;
};

// The time between the overlay's first appearance with `text` and its next dismissal.
double overlaySeconds(const QJsonObject& state, const QString& text)
{
    double shown = -1;
    for (const QJsonValue& value : state.value("events").toArray()) {
        const QJsonObject event = value.toObject();
        if (event.value("event").toString() != "hud")
            continue;
        if (event.value("visible").toBool() && event.value("text").toString() == text) {
            if (shown < 0)
                shown = event.value("t").toDouble();
        } else if (!event.value("visible").toBool() && shown >= 0) {
            return (event.value("t").toDouble() - shown) / 1000.0;
        }
    }
    return -1;
}

ScanFigures scanOnce(const QString& sandbox, const QString& library)
{
    ScanFigures figures;
    TessarinDriver app(TessarinDriver::Options {{"--photos-access", "authorized", "--library", library}, sandbox, true});
    if (!app.waitForTop("HomeScreen", 600) || !app.waitForIdle(3600))
        return figures;
    if (!app.tap("btnDuplicateImages").value("ok").toBool() || !app.waitForTop("FindDuplicateImageScreen", 60)
        || !app.waitFor({{"hudText", "Find Duplicate Images."}}, 60) || !app.waitFor({{"hud", "hidden"}}, 3600)) {
        std::fprintf(stderr, "the scan did not finish: %s\n", qPrintable(app.stderrOutput().right(2000)));
        return figures;
    }
    const QJsonObject state = app.state(0, 0);
    figures.seconds = overlaySeconds(state, "Find Duplicate Images.");
    figures.listed = gridCount(state, "collectionviewDuplicateImages");
    figures.peakMb = peakResidentMb(app.processId());
    figures.ok = figures.seconds >= 0;
    app.quit();
    return figures;
}

void scanJob(const QString& binary, const QString& library)
{
    qputenv("TESSARIN_BINARY", binary.toLocal8Bit());
    QTemporaryDir sandbox;
    const ScanFigures first = scanOnce(sandbox.path(), library);
    const ScanFigures repeat = first.ok ? scanOnce(sandbox.path(), library) : ScanFigures {};
    const auto cell = [](const ScanFigures& f) { return f.ok ? QString::asprintf("%8.1f s", f.seconds) : QStringLiteral("  failed"); };
    std::printf("    first %s   repeat %s   listed %d   peak %.0f MB / %.0f MB\n", qPrintable(cell(first)), qPrintable(cell(repeat)),
                first.listed, first.peakMb, repeat.peakMb);
}

void indexJob(const QString& binary, const QString& library, int count)
{
    qputenv("TESSARIN_BINARY", binary.toLocal8Bit());
    const StallFigures figures = pickerWhileIndexing(library, count);
    if (!figures.ok) {
        std::printf("    failed\n");
        return;
    }
    std::printf("    longest answer %6lld ms @%.1fs   first items listed after %.1f s   all %d after %.1f s   (%d samples)\n",
                static_cast<long long>(figures.longestMs), figures.longestEndedAt, figures.firstItemSeconds, count, figures.allItemsSeconds,
                figures.samples);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = TESSARIN_BENCH_MEDIA;
    QString before;
    QString after = TessarinDriver::binaryPath();
    int count = 40800;
    int indexCount = 100000;
    QStringList loads {"quiet", "busy"};
    QStringList jobs {"scan", "index"};
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (name == "--work")
            work = value;
        else if (name == "--before")
            before = value;
        else if (name == "--after")
            after = value;
        else if (name == "--count")
            count = value.toInt();
        else if (name == "--index-count")
            indexCount = value.toInt();
        else if (name == "--load")
            loads = value.split(',', Qt::SkipEmptyParts);
        else if (name == "--jobs")
            jobs = value.split(',', Qt::SkipEmptyParts);
    }
    if (before.isEmpty()) {
        std::fprintf(stderr, "usage: library_scale_bench --before BIN [--after BIN] [--work DIR] [--count N] [--index-count M] [--load quiet,busy] [--jobs scan,index]\n");
        return 2;
    }
    const QString scanLibrary = QStringLiteral("%1/cut-%2").arg(work).arg(count);
    const QString indexLibrary = QStringLiteral("%1/cut-512-%2").arg(work).arg(indexCount);
    if ((jobs.contains("scan") && !RealPhotos::makeCutLibrary(scanLibrary, count, 1024))
        || (jobs.contains("index") && !RealPhotos::makeCutLibrary(indexLibrary, indexCount, 512))) {
        std::fprintf(stderr, "could not make the libraries under %s\n", qPrintable(work));
        return 1;
    }
    std::printf("before: %s\nafter:  %s\n", qPrintable(before), qPrintable(after));
    for (const QString& load : loads) {
        std::unique_ptr<BusyLoad> busy = load == "busy" ? std::make_unique<BusyLoad>() : nullptr;
        if (jobs.contains("scan")) {
            std::printf("\n[%s] duplicate photo scan of %d real photos cut to 1024 px (goals: first <= 30 s, repeat <= 3 s, peak <= 600 MB)\n", qPrintable(load), count);
            for (const auto& [name, binary] : {std::pair {"before", before}, std::pair {"after", after}}) {
                std::printf("  %s\n", name);
                scanJob(binary, scanLibrary);
            }
        }
        if (jobs.contains("index")) {
            std::printf("\n[%s] first start on %d photos, picker open while it indexes (goal: no answer > 100 ms)\n", qPrintable(load), indexCount);
            for (const auto& [name, binary] : {std::pair {"before", before}, std::pair {"after", after}}) {
                std::printf("  %s\n", name);
                indexJob(binary, indexLibrary, indexCount);
            }
        }
    }
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("\nmachine load (1, 5, 15 min) at the end: %s", loadavg.readLine().constData());
    return 0;
}
