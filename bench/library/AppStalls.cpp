/*
 * Drives the app one command at a time and records how slowly it answers. Every command given to a
 * Sampler passes through send(), which keeps the longest round trip, so state() and until() feed
 * the same figures. pickerWhileIndexing() joins the parts: start the app, wait for the home
 * screen, open the picker, poll until enough items are listed, then let finish() add the result
 * and total time.
 */
#include "AppStalls.h"

#include <QFile>
#include <QJsonArray>
#include <QThread>

Sampler::Sampler(TessarinDriver& app)
    : m_app(app)
{
    m_clock.start();
}

QJsonObject Sampler::send(const QJsonObject& command, double timeout)
{
    QElapsedTimer answer;
    answer.start();
    const QJsonObject reply = m_app.send(command, timeout);
    // Only a strictly longer answer replaces the record, so among equal ones the first keeps its
    // end time.
    if (answer.elapsed() > m_figures.longestMs) {
        m_figures.longestMs = answer.elapsed();
        m_figures.longestEndedAt = elapsed();
    }
    ++m_figures.samples;
    return reply;
}

QJsonObject Sampler::state()
{
    return send({{"cmd", "state"}, {"cells", QJsonArray {0, 11}}});
}

bool Sampler::until(const std::function<bool(const QJsonObject&)>& done, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    // The limit is checked between samples only, so one slow answer can outlast `seconds`.
    while (clock.elapsed() < qint64(seconds * 1000)) {
        const QJsonObject reply = state();
        if (!reply.value("ok").toBool())
            return false;
        if (done(reply.value("state").toObject()))
            return true;
        QThread::msleep(50);
    }
    return false;
}

StallFigures Sampler::finish(bool ok)
{
    m_figures.ok = ok;
    m_figures.seconds = elapsed();
    return m_figures;
}

BusyLoad::BusyLoad(int programs)
{
    for (int i = 0; i < programs; ++i) {
        auto spinner = std::make_unique<QProcess>();
        spinner->start("sh", {"-c", "while :; do :; done"});
        spinner->waitForStarted();
        m_spinners.push_back(std::move(spinner));
    }
}

BusyLoad::~BusyLoad()
{
    for (auto& spinner : m_spinners) {
        spinner->kill();
        // Waiting here keeps the load from running on into whatever is measured next.
        spinner->waitForFinished();
    }
}

QString topOf(const QJsonObject& state)
{
    return state.value("top").toObject().value("class").toString();
}

bool hudVisible(const QJsonObject& state)
{
    return state.value("hud").toObject().value("visible").toBool();
}

int gridCount(const QJsonObject& state, const QString& grid)
{
    const QJsonValue outlet = state.value("top").toObject().value("outlets").toObject().value(grid);
    // 0 means the grid exists but is empty; a missing grid or a count that is no number gives -1.
    return outlet.isObject() ? outlet.toObject().value("count").toInt(-1) : -1;
}

StallFigures pickerWhileIndexing(const QString& library, int count)
{
    TessarinDriver app({"--photos-access", "authorized", "--library", library});
    // Sampling starts at the first answer: until then the program is loading and has no window.
    if (!app.send({{"cmd", "state"}}, 600).value("ok").toBool())
        return {};
    Sampler sampler(app);
    // The home screen, then the picker at once.
    if (!sampler.until([](const QJsonObject& state) { return topOf(state) == "HomeScreen"; }, 600))
        return sampler.finish(false);
    sampler.send({{"cmd", "tap"}, {"target", "btnPhotoCompress"}});
    // A reference, so what the lambda below writes is in the copy that finish() returns.
    StallFigures& figures = sampler.figures();
    // Starts after the tap has been answered, so both listing times leave out the tap's own round
    // trip.
    const QElapsedTimer opened = [] { QElapsedTimer t; t.start(); return t; }();
    const bool ok = sampler.until([&](const QJsonObject& state) {
        const int listed = gridCount(state, "collectionViewSelectImages");
        if (listed > 0 && figures.firstItemSeconds < 0)
            figures.firstItemSeconds = opened.nsecsElapsed() / 1e9;
        return listed >= count;
    }, 3600);
    if (ok)
        figures.allItemsSeconds = opened.nsecsElapsed() / 1e9;
    return sampler.finish(ok);
}

double peakResidentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
