// AppStalls: how long the app's window stops answering, for the benchmarks that drive the real
// app (TessarinDriver).
//
//   Sampler   times every automation command sent through it; until() sends `state` every
//             50 ms until a condition holds. The longest round trip is the longest stall.
//   BusyLoad  while it lives, two other programs spin at the same priority as the app (each
//             `sh -c 'while :; do :; done'`), as a browser and a build would.
//   pickerWhileIndexing  the first start on a library folder (a fresh sandbox: nothing indexed),
//             the photo picker opened at once and watched while the library indexes, until it
//             lists `count` photos.
#pragma once

#include "TessarinDriver.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct StallFigures {
    bool ok = false;
    qint64 longestMs = 0;
    double longestEndedAt = 0;     // seconds into the job
    int samples = 0;
    double seconds = 0;         // the whole job
    double firstItemSeconds = -1;  // picker: until it listed something
    double allItemsSeconds = -1;   // picker: until it listed everything
};

class Sampler {
public:
    explicit Sampler(TessarinDriver& app);
    QJsonObject send(const QJsonObject& command, double timeout = 3600);
    QJsonObject state();
    // Samples `state` every 50 ms until `done` holds for it; false after `seconds` or when the
    // app stops answering.
    bool until(const std::function<bool(const QJsonObject&)>& done, double seconds);
    double elapsed() const { return m_clock.nsecsElapsed() / 1e9; }
    StallFigures finish(bool ok);
    StallFigures& figures() { return m_figures; }

private:
    TessarinDriver& m_app;
    QElapsedTimer m_clock;
    StallFigures m_figures;
};

class BusyLoad {
public:
    explicit BusyLoad(int programs = 2);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

QString topOf(const QJsonObject& state);
bool hudVisible(const QJsonObject& state);
// The number of items of grid `grid` on the top screen (−1 when there is no such grid).
int gridCount(const QJsonObject& state, const QString& grid);

StallFigures pickerWhileIndexing(const QString& library, int count);

// The app's largest resident size so far, in MB (VmHWM), 0 when unknown.
double peakResidentMb(qint64 pid);
