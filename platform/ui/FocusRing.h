// FocusRing: shows which widget has the keyboard focus once the keyboard is in use — a dark
// outline around a bright blue band, drawn above everything in the window around the focused
// button or text field (grids draw their own ring around the focused item). A mouse press hides
// it until the next key. Main thread only.
#pragma once

class QWidget;

namespace FocusRing {

// Makes the ring for `window` (a child of it) and keeps it on the focused widget.
void install(QWidget* window);

} // namespace FocusRing
