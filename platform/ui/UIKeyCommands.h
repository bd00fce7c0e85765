// UIKeyCommands: the window's keys, as a desktop user expects them.
//
//   Escape         closes what is on top: the alert (its cancel button), the share sheet or its
//                  folder chooser, the player, the settings page; on a screen, the navigation
//                  bar's left button (Back, Home); the progress overlay's Cancel when it offers one
//   Return, Enter  the alert's default button; the focused button; on a screen, the navigation
//                  bar's right button (Done, Resize) when it is enabled; in a grid without one,
//                  the focused item (text fields keep their own Return)
//   Tab, Shift+Tab move the focus; while an alert or sheet is up, only among its buttons
//   arrows         in a grid, move the focus ring (they first put the focus in the screen's grid)
//   Space          presses the focused button, marks the focused grid item
//   Ctrl+A         marks every item of a grid that marks items one by one
//   Delete         the navigation bar's Delete button (asks before deleting the marked copies)
//
// While the progress overlay is up every other key is swallowed, as touches are (unless an alert
// waits above it). Ctrl+Q is left to ApplicationQuit. Main thread only.
#pragma once

class UIWindow;

namespace UIKeyCommands {

// Watches the key presses of `window` (an application event filter owned by the window).
void install(UIWindow* window);

} // namespace UIKeyCommands
