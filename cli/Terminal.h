// Terminal: what tessarin-cli writes on standard error while it works — one line per failed
// file, and a progress bar when standard error is a terminal (and not --quiet), or progress
// as JSON lines.
//
//   Terminal terminal(Terminal::wantsProgress(quiet), "Compressing");
//   terminal.setTotal(files);
//   terminal.fileDone();                  // one more file finished (done or failed)
//   terminal.setFraction(0.4);            // or: how far one long job is
//   terminal.fileFailed(path, reason);    // "tessarin-cli: PATH: REASON"
//   terminal.finish();                    // removes the bar
//
// The bar is one line redrawn in place with a carriage return; a line written through the
// terminal first clears the bar and draws it again below. Redraws are throttled to ten a
// second. Thread: any, concurrently (one mutex).
#pragma once

#include <QString>

#include <chrono>
#include <cstdio>
#include <mutex>

class Terminal {
public:
    // True when standard error is a terminal and `quiet` is not set.
    static bool wantsProgress(bool quiet);

    // `stream` is where the lines and the bar go (standard error; tests pass a file).
    Terminal(bool showProgress, QString label, std::FILE* stream = stderr);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool showsProgress() const { return m_showProgress; }

    // Progress as one JSON object a line instead of a bar, for front ends:
    //   {"event":"progress","done":2,"total":5,"fraction":0.4}
    //   {"event":"failed","input":PATH,"reason":REASON}   (instead of the error line)
    //   {"event":"line","text":TEXT}                      (any other line)
    // Progress objects are throttled as the bar is. Call before any output.
    void setJsonProgress(bool on) { m_json = on; }

    void setTotal(int files);
    void fileDone();
    void setFraction(double fraction);

    // One error line, "tessarin-cli: PATH: REASON" (the reason's own line breaks become blanks).
    void fileFailed(const QString& path, const QString& reason);
    // Any other line, written as it is.
    void line(const QString& text);

    // Removes the bar (if drawn). Later calls draw nothing.
    void finish();

    // The bar's text for `done` of `total` files or a fraction (total 0), `width` columns of bar.
    static QString barText(const QString& label, int done, int total, double fraction, int width);

private:
    void redrawLocked(bool force);
    void clearLocked();

    void jsonLocked(const QByteArray& object);

    const bool m_showProgress;
    bool m_json = false;
    const QString m_label;
    std::FILE* const m_stream;
    std::mutex m_mutex;
    int m_total = 0;
    int m_done = 0;
    double m_fraction = 0;
    bool m_drawn = false;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_lastDraw {};
};
