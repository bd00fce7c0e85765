/*
 * Stamps each UI event with an elapsed time, keeps it in one in-memory queue and copies that queue
 * out as a JSON array, oldest first.
 */
#include "UIEventLog.h"

#include <QElapsedTimer>
#include <deque>

namespace {
std::deque<QJsonObject>& log()
{
    static std::deque<QJsonObject> entries;
    return entries;
}
} // namespace

namespace UIEventLog {

qint64 uptimeMsecs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

void record(const QString& event, QJsonObject fields)
{
    // Inserted after the caller's fields, so a "t" or "event" among them is overwritten.
    fields.insert(QStringLiteral("t"), double(uptimeMsecs()));
    fields.insert(QStringLiteral("event"), event);
    log().push_back(std::move(fields));
    while (log().size() > 500)
        log().pop_front();
}

QJsonArray entries()
{
    QJsonArray array;
    for (const auto& entry : log())
        array.append(entry);
    return array;
}

} // namespace UIEventLog
