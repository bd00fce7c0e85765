// The application's two colour constants, each made once on first use (thread-safe) and kept
// for the life of the process.
#pragma once

#include <QColor>

// Black: navigation bar titles and bar buttons.
const QColor& themeColor();
// Opaque light grey, red = green = blue = 200/255: the navigation bar background.
const QColor& barBackgroundColor();
