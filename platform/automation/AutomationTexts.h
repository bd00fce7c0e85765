// The "texts" command of the automation interface: every text the window shows now (labels,
// including alerts, the overlay and grid cells, the navigation bar's title, and buttons), each
// measured with its own font metrics against the frame it is drawn in, so a test can find texts
// that are cut off or squeezed. Main thread only.
//
// Each entry: {"path": object names from the window down, "kind": "label" | "button",
//   "text": the whole text, "shown": the text drawn (cut with "…" when it had no room),
//   "wrap": word-wrapped, "needed": [w, h] the shown text needs (a wrapped text at the frame's
//   width), "frame": [w, h] the rectangle it is drawn in, "fullWidth": the whole text's width
//   on one line, "room": the width the whole text could have had, "rect": [x, y, w, h] the
//   frame in window coordinates}.
// Only widgets that are visible and not scrolled out of view are listed.
#pragma once

#include <QJsonArray>

class QWidget;

namespace AutomationTexts {

QJsonArray texts(QWidget* window);

} // namespace AutomationTexts
