#include "Console.h"

#include <QMutex>
#include <cstdio>

namespace {
QMutex g_mutex;
QStringList g_lines;
} // namespace

namespace Console {

void log(const QString& line)
{
    QMutexLocker lock(&g_mutex);
    g_lines.append(line);
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

QStringList lines()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

} // namespace Console
