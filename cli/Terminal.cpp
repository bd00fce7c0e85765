/*
 * Writes failure lines, other lines and progress to one stream, as a redrawn bar or as JSON lines.
 * The calls that change the counts take the mutex, then leave the drawing to the methods ending in
 * Locked, which expect it to be held. m_drawn tells whether a bar is on the screen to be erased,
 * and in JSON mode just that a first progress object went out. After finish no progress is drawn,
 * while lines still come through.
 */
#include "Terminal.h"

#include "platform/foundation/FilePath.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
} // namespace

bool Terminal::wantsProgress(bool quiet)
{
    return !quiet && ::isatty(STDERR_FILENO) == 1;
}

Terminal::Terminal(bool showProgress, QString label, std::FILE* stream)
    : m_showProgress(showProgress)
    , m_label(std::move(label))
    , m_stream(stream)
{
}

Terminal::~Terminal()
{
    finish();
}

void Terminal::setTotal(int files)
{
    std::lock_guard lock(m_mutex);
    m_total = std::max(0, files);
    redrawLocked(true);
}

void Terminal::fileDone()
{
    std::lock_guard lock(m_mutex);
    ++m_done;
    m_fraction = 0;   // of the next file
    // The last file skips the throttle, so the final count is shown.
    redrawLocked(m_done == m_total);
}

void Terminal::setFraction(double fraction)
{
    std::lock_guard lock(m_mutex);
    // NaN and infinity become 0, because clamp would let NaN through to the later conversion to
    // int.
    m_fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    redrawLocked(m_fraction >= 1.0);
}

void Terminal::fileFailed(const QString& path, const QString& reason)
{
    QString text = reason.simplified();
    if (m_json) {
        std::lock_guard lock(m_mutex);
        jsonLocked(QJsonDocument(QJsonObject {{"event", "failed"}, {"input", path}, {"reason", text}}).toJson(QJsonDocument::Compact));
        return;
    }
    // Called without the lock held, because line takes the same non-recursive mutex.
    line(QStringLiteral("tessarin-cli: %1: %2").arg(FilePath::displayText(path), text));
}

void Terminal::line(const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (m_json) {
        jsonLocked(QJsonDocument(QJsonObject {{"event", "line"}, {"text", text}}).toJson(QJsonDocument::Compact));
        return;
    }
    clearLocked();
    std::fprintf(m_stream, "%s\n", text.toUtf8().constData());
    redrawLocked(true);
    std::fflush(m_stream);
}

void Terminal::finish()
{
    std::lock_guard lock(m_mutex);
    clearLocked();
    m_finished = true;
    std::fflush(m_stream);
}

QString Terminal::barText(const QString& label, int done, int total, double fraction, int width)
{
    // With 2 of 5 files and a width of 30 the part is 0.4: 12 hashes and 18 dots, then "2/5
    // files". Rounding down keeps the bar from looking full before all is done.
    const double part = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : std::clamp(fraction, 0.0, 1.0);
    const int filled = int(std::floor(part * width));
    QString bar = QStringLiteral("%1 [%2%3] ").arg(label, QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')));
    if (total > 0)
        bar += QStringLiteral("%1/%2 files").arg(std::min(done, total)).arg(total);
    else
        bar += QStringLiteral("%1 %").arg(int(std::floor(part * 100)));
    return bar;
}

void Terminal::jsonLocked(const QByteArray& object)
{
    std::fprintf(m_stream, "%s\n", object.constData());
    std::fflush(m_stream);
}

void Terminal::redrawLocked(bool force)
{
    if (!m_showProgress || m_finished)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_drawn && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    if (m_json) {
        // Counts the running file in part: 2 done of 5 with the next one half way gives (2 + 0.5)
        // / 5 = 0.5.
        const double fraction = m_total > 0 ? std::clamp((m_done + m_fraction) / m_total, 0.0, 1.0) : m_fraction;
        jsonLocked(QJsonDocument(QJsonObject {{"event", "progress"}, {"done", m_done}, {"total", m_total}, {"fraction", fraction}})
                       .toJson(QJsonDocument::Compact));
        m_drawn = true;
        return;
    }
    // One file (a video) shows how far it is; several show how many are finished.
    const QString bar = m_total == 1 && m_done == 0 ? barText(m_label, 0, 0, m_fraction, kBarWidth)
                                                    : barText(m_label, m_done, m_total, m_fraction, kBarWidth);
    // The escape sequence erases to the end of the line, so a shorter bar leaves nothing of a
    // longer one behind.
    std::fprintf(m_stream, "\r\033[K%s", bar.toUtf8().constData());
    std::fflush(m_stream);
    m_drawn = true;
}

void Terminal::clearLocked()
{
    if (!m_drawn || m_json)
        return;
    std::fputs("\r\033[K", m_stream);
    m_drawn = false;
}
