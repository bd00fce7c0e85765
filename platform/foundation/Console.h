// Console lines: what the screens write for the developer ("Error: ...", "Canceled.").
// Each line goes to standard error at once and is kept, oldest first, for the automation
// interface. Thread: any.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace Console {
void log(const QString& line);
QStringList lines();

// Where lines go besides the kept list. By default each is written to standard error; a front
// end that owns standard error (the terminal tool) installs its own writer, or an empty function
// to keep lines off the terminal. Install before the work starts; the writer runs on the logging
// thread, one line at a time.
void setWriter(std::function<void(const QString& line)> writer);
} // namespace Console
