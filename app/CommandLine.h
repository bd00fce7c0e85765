// The command line of `tessarin`: every option, its help text and its parsing into
// LaunchOptions. Any thread (no Qt application needed).
#pragma once

#include "platform/foundation/AppPaths.h"

#include <QString>
#include <QStringList>

struct ParsedCommandLine {
    LaunchOptions options;
    bool showHelp = false;
    bool showVersion = false;
    // Photos and videos to open (the desktop entry's %F), as given; relative to the working folder.
    QStringList files;
    QString error; // non-empty: the command line is wrong; say so and exit with status 2
};

// `arguments` includes the program name first, as argv does.
ParsedCommandLine parseCommandLine(const QStringList& arguments);
QString commandLineHelp();
