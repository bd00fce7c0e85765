// The size resize-photo and resize-video make from the sides typed on the command line.
// Pure; any thread.
#pragma once

#include <QSize>

#include <optional>

// Both sides given: exactly that size. One side given: that side, and the other scaled in
// proportion to `source` (as the viewer sees it), rounded to the nearest pixel, at least 1.
// Invalid when neither side is given or `source` is empty.
QSize resizeTarget(QSize source, std::optional<int> width, std::optional<int> height);
