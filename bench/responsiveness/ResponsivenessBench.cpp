// How long the window stops answering during each long job. Prints figures; asserts nothing.
//
//   responsiveness_bench --before BIN [--after BIN] [--work DIR] [--jobs photos,resize,video,scan,large,cutscan,picker]
//                        [--scan-count N] [--video-seconds S] [--picker-count N] [--load quiet,busy]
//
// Each job runs in the real app (`tessarin --ui-test`, headless, a fresh sandbox) on media made
// once under DIR, first with the binary BIN given as --before, then with --after (default: this
// build's tessarin), so both figures come from one run on the same machine load:
//   photos  twelve 4000 x 3000 (12 MP) photos: the picker's Done, the compression screen filling
//           in its size labels, then its Done until the preview shows;
//   resize  a 6000 x 4000 photo resized to 15000 x 10000, Resize until the preview shows and
//           3 s after (the preview draws the result);
//   video   a 1080p clip (default 180 s, 30 fps, with sound) compressed, Done until the preview;
//   scan    the duplicate photo finder over N photos (default 10 000), from the tap until its list;
//   large   the duplicate photo finder over the real photos of Debian's wallpaper packages (JPEGs
//           and PNGs up to 5640 x 3172, 16 MB), from the tap until its list;
//   cutscan the first start on the library of N cut photos (below), then the duplicate photo
//           finder over it at once, from the tap until its list (38 562 of 40 800 in groups);
//   picker  the first start on a library of N real photos cut to 1024 px (default 40 800, made
//           once under <build>/bench-media), the photo picker opened at once while it indexes,
//           until it lists all N.
// Each job runs quiet and busy (two other programs spinning at the app's priority, BusyLoad).
// While a job runs, `state` is sent every 50 ms; every command's round trip is timed, including
// the taps that start the work (a tap that does the work on the main thread answers only after
// it). The longest round trip per job is how long the main thread was stalled at most.
#include "AppStalls.h"
#include "DuplicateMedia.h"
#include "RealPhotos.h"
#include "TessarinDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Figures = StallFigures;

std::unique_ptr<TessarinDriver> launch(const QString& library)
{
    auto app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", library});
    if (!app->waitForTop("HomeScreen", 600) || !app->waitForIdle(600))
        return nullptr;
    return app;
}

bool openPicker(TessarinDriver& app, const QString& button, const QString& screen)
{
    return app.tap(button).value("ok").toBool() && app.waitForTop(screen, 120) && app.waitForIdle(600);
}

Figures photosJob(const QString& library)
{
    auto app = launch(library);
    if (!app || !openPicker(*app, "btnPhotoCompress", "SelectImagesToCompress"))
        return {};
    for (int item = 0; item < 12; ++item)
        app->select("collectionViewSelectImages", item);
    Sampler sampler(*app);
    sampler.send({{"cmd", "tap"}, {"target", "btnDone"}});
    const auto labelsFilled = [](const QJsonObject& state) {
        if (topOf(state) != "CompressImageScreen" || hudVisible(state))
            return false;
        const QJsonArray cells = state.value("top").toObject().value("outlets").toObject().value("collectionViewCompressImage").toObject().value("cells").toArray();
        for (const QJsonValue& cell : cells)
            if (cell.toObject().value("lblSize").toObject().value("text").toString().isEmpty())
                return false;
        return !cells.isEmpty();
    };
    if (!sampler.until(labelsFilled, 600))
        return sampler.finish(false);
    sampler.send({{"cmd", "tap"}, {"target", "btnDone"}});
    const bool ok = sampler.until([](const QJsonObject& state) { return topOf(state) == "CompressImagesPreview" && !hudVisible(state); }, 900);
    return sampler.finish(ok);
}

Figures resizeJob(const QString& library)
{
    auto app = launch(library);
    if (!app || !openPicker(*app, "btnPhotoResize", "SelectImageToResize"))
        return {};
    app->select("collectionViewSelectImageToResize", 0);
    if (!app->waitForTop("ResizeImageScreen", 120) || !app->waitForIdle(120))
        return {};
    app->type("tfImageWIdth", "15000");
    Sampler sampler(*app);
    sampler.send({{"cmd", "tap"}, {"target", "btnResize"}});
    bool ok = sampler.until([](const QJsonObject& state) { return topOf(state) == "ResizeImagePreviewScreen" && !hudVisible(state); }, 900);
    if (ok) {
        QElapsedTimer after;
        after.start();
        sampler.until([&](const QJsonObject&) { return after.elapsed() > 3000; }, 60);
    }
    return sampler.finish(ok);
}

Figures videoJob(const QString& library)
{
    auto app = launch(library);
    if (!app || !openPicker(*app, "btnVideoCompress", "SelectVideosToCompress"))
        return {};
    app->select("collectionViewSelectVideos", 0);
    if (!app->waitForTop("CompressVideoScreen", 120) || !app->waitForIdle(120))
        return {};
    Sampler sampler(*app);
    sampler.send({{"cmd", "tap"}, {"target", "btnDone"}});
    const bool ok = sampler.until([](const QJsonObject& state) { return topOf(state) == "CompressVideoPreview" && !hudVisible(state); }, 3600);
    return sampler.finish(ok);
}

Figures scanJob(const QString& library)
{
    auto app = launch(library);
    if (!app)
        return {};
    Sampler sampler(*app);
    sampler.send({{"cmd", "tap"}, {"target", "btnDuplicateImages"}});
    bool seen = false;
    const bool ok = sampler.until([&](const QJsonObject& state) {
        seen = seen || hudVisible(state);
        return seen && !hudVisible(state) && topOf(state) == "FindDuplicateImageScreen";
    }, 3600);
    return sampler.finish(ok);
}

Figures pickerJob(const QString& library, int count)
{
    return pickerWhileIndexing(library, count);
}

// Media, made once per work folder.
bool writePhotos(const QString& folder, int count, QSize size)
{
    if (QDir(folder).entryList({"*.JPG"}, QDir::Files).size() == count)
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QImage photo = DuplicateMedia::drawPhoto(std::uint32_t(7000 + i), size);
        if (!DuplicateMedia::writeJpeg(photo, QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i + 1, 4, 10, QChar('0')), 0.92))
            return false;
    }
    return true;
}

bool writeVideo(const QString& folder, int seconds)
{
    const QString file = folder + "/long.mp4";
    const QString stamp = folder + QStringLiteral("/.seconds-%1").arg(seconds);
    if (QFile::exists(file) && QFile::exists(stamp))
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Minutes of 1080p take longer than the shared ffmpeg helper waits: no time limit here.
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + duration,
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration,
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-ac", "2", "-shortest", file});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(file));
        return false;
    }
    QFile(stamp).open(QIODevice::WriteOnly);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = QDir::tempPath() + "/tessarin-responsiveness-bench";
    QString before;
    QString after = TessarinDriver::binaryPath();
    QStringList jobs {"photos", "resize", "video", "scan", "large", "cutscan", "picker"};
    QStringList loads {"quiet", "busy"};
    int scanCount = 10000;
    int pickerCount = 40800;
    int videoSeconds = 180;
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
        else if (name == "--jobs")
            jobs = value.split(',', Qt::SkipEmptyParts);
        else if (name == "--scan-count")
            scanCount = value.toInt();
        else if (name == "--video-seconds")
            videoSeconds = value.toInt();
        else if (name == "--picker-count")
            pickerCount = value.toInt();
        else if (name == "--load")
            loads = value.split(',', Qt::SkipEmptyParts);
    }
    if (before.isEmpty()) {
        std::fprintf(stderr, "usage: responsiveness_bench --before BIN [--after BIN] [--work DIR] [--jobs photos,resize,video,scan,large,cutscan,picker]\n");
        return 2;
    }

    struct Job {
        QString name;
        QString description;
        std::function<bool()> prepare;
        std::function<Figures(const QString&)> run;
        QString library;
    };
    const std::vector<Job> all {
        {"photos", "twelve 12 MP photos: size labels, then compression", [&] { return writePhotos(work + "/photos", 12, QSize(4000, 3000)); }, photosJob, work + "/photos"},
        {"resize", "6000 x 4000 photo resized to 15000 x 10000", [&] { return writePhotos(work + "/resize", 1, QSize(6000, 4000)); }, resizeJob, work + "/resize"},
        {"video", QStringLiteral("%1 s 1080p video compressed").arg(videoSeconds), [&] { return writeVideo(work + "/video", videoSeconds); }, videoJob, work + "/video"},
        {"scan", QStringLiteral("duplicate photo scan of %1 photos").arg(scanCount),
         [&] {
             const QString folder = work + "/scan";
             if (QDir(folder).entryList({"*.JPG"}, QDir::Files).size() == scanCount)
                 return true;
             QDir(folder).removeRecursively();
             QDir().mkpath(folder);
             return DuplicateMedia::writePhotoLibrary(folder, scanCount, 1000, int(std::max(1u, std::thread::hardware_concurrency()))) == scanCount;
         },
         scanJob, work + "/scan"},
        {"large", "duplicate photo scan of the packaged real photos", [&] { return RealPhotos::copyRealPhotos(work + "/large"); }, scanJob, work + "/large"},
        {"cutscan", QStringLiteral("first start, duplicate scan of %1 cut photos").arg(pickerCount),
         [&] { return RealPhotos::makeCutLibrary(QStringLiteral("%1/cut-%2").arg(TESSARIN_BENCH_MEDIA).arg(pickerCount), pickerCount, 1024); },
         scanJob, QStringLiteral("%1/cut-%2").arg(TESSARIN_BENCH_MEDIA).arg(pickerCount)},
        {"picker", QStringLiteral("first start on %1 photos, picker open while indexing").arg(pickerCount),
         [&] { return RealPhotos::makeCutLibrary(QStringLiteral("%1/cut-%2").arg(TESSARIN_BENCH_MEDIA).arg(pickerCount), pickerCount, 1024); },
         [&](const QString& library) { return pickerJob(library, pickerCount); }, QStringLiteral("%1/cut-%2").arg(TESSARIN_BENCH_MEDIA).arg(pickerCount)},
    };

    std::printf("longest automation round trip (state every 50 ms, the starting tap included) per job, @ when it ended\n");
    std::printf("before: %s\nafter:  %s\n\n", qPrintable(before), qPrintable(after));
    std::printf("%-8s %-6s %-52s %14s %14s %12s %12s\n", "job", "load", "work", "before (ms)", "after (ms)", "before (s)", "after (s)");
    for (const Job& job : all) {
        if (!jobs.contains(job.name))
            continue;
        if (!job.prepare()) {
            std::printf("%-8s could not make the media\n", qPrintable(job.name));
            continue;
        }
        for (const QString& load : loads) {
            std::unique_ptr<BusyLoad> busy = load == "busy" ? std::make_unique<BusyLoad>() : nullptr;
            Figures figures[2];
            const QString binaries[2] {before, after};
            for (int i = 0; i < 2; ++i) {
                qputenv("TESSARIN_BINARY", binaries[i].toLocal8Bit());
                figures[i] = job.run(job.library);
            }
            // The longest answer, and when it came (seconds into the job).
            const auto cell = [](const Figures& f) {
                return f.ok ? QString::asprintf("%lld @%.1fs", static_cast<long long>(f.longestMs), f.longestEndedAt) : QStringLiteral("failed");
            };
            std::printf("%-8s %-6s %-52s %14s %14s %12.1f %12.1f\n", qPrintable(job.name), qPrintable(load), qPrintable(job.description),
                        qPrintable(cell(figures[0])), qPrintable(cell(figures[1])), figures[0].seconds, figures[1].seconds);
        }
    }
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("\nmachine load (1, 5, 15 min) at the end: %s", loadavg.readLine().constData());
    return 0;
}
