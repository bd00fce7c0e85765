// The Compress Photos screen against `tessarin-cli compress-photos` on the same photos, in one run
// on the same machine load. Prints figures and ratios; asserts nothing.
//
//   compress_photos_bench [--photos N] [--work DIR] [--before BIN --before-cli BIN] [--busy K]
//
// N large photos (default 40; 4000 x 3000 up to 5640 x 3172, drawn scenes as JPEG quality 92) are
// made once under DIR. Per build (this one, and --before when given):
//   cli     tessarin-cli compress-photos -o OUT (every photo, one per core), wall time;
//   run     the screen's Done until the preview is on top, with every size label already filled
//           (the compression alone, the work the CLI does);
//   whole   the picker's Done until the preview, Done tapped on the screen as soon as it shows
//           (loading, the screen, whatever labels are done by then, the compression).
// The ratios are run / cli and whole / cli of the same build. --busy K starts K programs that
// spin (sh -c 'while :; do :; done') for the whole measurement, as a browser and a build would.
#include "DuplicateMedia.h"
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
#include <memory>
#include <vector>

namespace {

QString topOf(const QJsonObject& state)
{
    return state.value("top").toObject().value("class").toString();
}

bool hudVisible(const QJsonObject& state)
{
    return state.value("hud").toObject().value("visible").toBool();
}

bool writePhotos(const QString& folder, int count)
{
    if (QDir(folder).entryList({"*.JPG"}, QDir::Files).size() == count)
        return true;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QSize size(4000 + (1640 * i) / std::max(1, count - 1), 3000 + (172 * i) / std::max(1, count - 1));
        const QImage photo = DuplicateMedia::drawPhoto(std::uint32_t(9100 + i), size);
        if (!DuplicateMedia::writeJpeg(photo, QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i + 1, 4, 10, QChar('0')), 0.92))
            return false;
    }
    return true;
}

// Seconds for one compress-photos run of every photo, or a negative number when it failed.
double cliSeconds(const QString& cli, const QString& photos, const QString& out)
{
    QDir(out).removeRecursively();
    QStringList arguments {"compress-photos", "-q", "-o", out};
    for (const QString& name : QDir(photos).entryList({"*.JPG"}, QDir::Files, QDir::Name))
        arguments << photos + "/" + name;
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(cli, arguments);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const double seconds = clock.nsecsElapsed() / 1e9;
    QDir(out).removeRecursively();
    return ok ? seconds : -1;
}

bool waitUntil(TessarinDriver& app, const std::function<bool(const QJsonObject&)>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < qint64(seconds * 1000)) {
        const QJsonObject state = app.state();
        if (done(state))
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool labelsFilled(const QJsonObject& state, int count)
{
    if (topOf(state) != "CompressImageScreen" || hudVisible(state))
        return false;
    const QJsonArray cells = state.value("top").toObject().value("outlets").toObject().value("collectionViewCompressImage").toObject().value("cells").toArray();
    int filled = 0;
    for (const QJsonValue& cell : cells)
        filled += cell.toObject().value("lblSize").toObject().value("text").toString().isEmpty() ? 0 : 1;
    return filled == count;
}

// The picker with every photo marked, or null.
std::unique_ptr<TessarinDriver> pickerWithAll(const QString& photos, int count)
{
    auto app = std::make_unique<TessarinDriver>(QStringList {"--photos-access", "authorized", "--library", photos});
    if (!app->waitForTop("HomeScreen", 600) || !app->waitForIdle(600))
        return nullptr;
    if (!app->tap("btnPhotoCompress").value("ok").toBool() || !app->waitForTop("SelectImagesToCompress", 120) || !app->waitForIdle(600))
        return nullptr;
    for (int item = 0; item < count; ++item)
        app->select("collectionViewSelectImages", item);
    return app;
}

struct AppFigures {
    double run = -1;
    double whole = -1;
};

AppFigures appSeconds(const QString& photos, int count)
{
    AppFigures figures;
    const auto preview = [](const QJsonObject& state) { return topOf(state) == "CompressImagesPreview"; };
    {
        auto app = pickerWithAll(photos, count);
        if (!app)
            return figures;
        app->tap("btnDone");
        const auto all = [count](const QJsonObject& state) { return labelsFilled(state, count); };
        if (!waitUntil(*app, all, 1800))
            return figures;
        QElapsedTimer clock;
        clock.start();
        app->tap("btnDone");
        if (waitUntil(*app, preview, 1800))
            figures.run = clock.nsecsElapsed() / 1e9;
    }
    {
        auto app = pickerWithAll(photos, count);
        if (!app)
            return figures;
        QElapsedTimer clock;
        clock.start();
        app->tap("btnDone");
        const auto shown = [](const QJsonObject& state) { return topOf(state) == "CompressImageScreen" && !hudVisible(state); };
        if (!waitUntil(*app, shown, 1800))
            return figures;
        app->tap("btnDone");
        if (waitUntil(*app, preview, 1800))
            figures.whole = clock.nsecsElapsed() / 1e9;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QString work = QDir::tempPath() + "/tessarin-compress-photos-bench";
    int count = 40;
    int busy = 0;
    QString before, beforeCli;
    const QStringList arguments = application.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--work")
            work = arguments[i + 1];
        else if (arguments[i] == "--photos")
            count = arguments[i + 1].toInt();
        else if (arguments[i] == "--before")
            before = arguments[i + 1];
        else if (arguments[i] == "--before-cli")
            beforeCli = arguments[i + 1];
        else if (arguments[i] == "--busy")
            busy = arguments[i + 1].toInt();
    }
    const QString photos = work + QStringLiteral("/photos-%1").arg(count);
    if (count < 1 || !writePhotos(photos, count)) {
        std::fprintf(stderr, "could not make the photos under %s\n", qPrintable(photos));
        return 1;
    }
    std::vector<std::unique_ptr<QProcess>> spinners;
    for (int i = 0; i < busy; ++i) {
        auto spinner = std::make_unique<QProcess>();
        spinner->start("sh", {"-c", "while :; do :; done"});
        spinners.push_back(std::move(spinner));
    }

    struct Build {
        QString name, app, cli;
    };
    std::vector<Build> builds;
    if (!before.isEmpty())
        builds.push_back({"before", before, beforeCli.isEmpty() ? QString(TESS_CLI_PATH) : beforeCli});
    builds.push_back({"after", TessarinDriver::binaryPath(), TESS_CLI_PATH});

    std::printf("%d photos, 4000 x 3000 to 5640 x 3172; %d spinning programs beside; %d cores\n", count, busy, QThread::idealThreadCount());
    std::printf("%-7s %10s %10s %10s %12s %12s\n", "build", "cli (s)", "run (s)", "whole (s)", "run / cli", "whole / cli");
    for (const Build& build : builds) {
        const double cli = cliSeconds(build.cli, photos, work + "/out");
        qputenv("TESSARIN_BINARY", build.app.toLocal8Bit());
        const AppFigures app = appSeconds(photos, count);
        const auto ratio = [cli](double s) { return s > 0 && cli > 0 ? QString::number(s / cli, 'f', 2) : QStringLiteral("-"); };
        std::printf("%-7s %10.1f %10.1f %10.1f %12s %12s\n", qPrintable(build.name), cli, app.run, app.whole, qPrintable(ratio(app.run)),
                    qPrintable(ratio(app.whole)));
    }
    for (auto& spinner : spinners) {
        spinner->kill();
        spinner->waitForFinished(5000);
    }
    QFile loadavg("/proc/loadavg");
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("machine load (1, 5, 15 min) at the end: %s", loadavg.readLine().constData());
    return 0;
}
