// What the layout tests check on any screen: every text the window shows lies inside its frame,
// measured with its own font metrics, is cut with "…" only where it had no room, and covers no
// other text.
#pragma once

#include "TessarinDriver.h"

#include <QString>

// Checks every text on screen now; `where` names the place in failure messages.
void expectTextsFit(TessarinDriver& app, const QString& where);
// Checks that no two texts of one layer (the screens below, an alert or sheet above) overlap.
void expectTextsApart(TessarinDriver& app, const QString& where);
