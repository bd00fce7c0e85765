/*
 * Keeps every logged line and passes it to standard error or an installed writer, all under one
 * mutex, so the kept order matches the written order.
 */
#include "Console.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex g_mutex;
QStringList g_lines;
// Tells an installed empty writer, which silences output, from none installed.
bool g_customWriter = false;
std::function<void(const QString&)> g_writer;
} // namespace

namespace Console {

void log(const QString& line)
{
    QMutexLocker lock(&g_mutex);
    g_lines.append(line);
    if (g_customWriter) {
        // Runs with g_mutex held, and that mutex is not recursive, so a writer must not call back
        // into Console.
        if (g_writer)
            g_writer(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

QStringList lines()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

void setWriter(std::function<void(const QString& line)> writer)
{
    QMutexLocker lock(&g_mutex);
    g_customWriter = true;
    g_writer = std::move(writer);
}

} // namespace Console
