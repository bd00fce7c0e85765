// Console lines: what the screens write for the developer ("Error: ...", "Canceled.").
// Each line goes to standard error at once and is kept, oldest first, for the automation
// interface. Thread: any.
#pragma once

#include <QString>
#include <QStringList>

namespace Console {
void log(const QString& line);
QStringList lines();
} // namespace Console
