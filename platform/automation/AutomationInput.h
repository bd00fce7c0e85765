// The automation commands that act as a keyboard and a file manager would: "key" presses a key
// in the window's focused widget, "drop" drops files on the window. Main thread only.
#pragma once

#include <QJsonObject>

namespace AutomationInput {

// {"cmd":"key","key":"Escape"}: the key (Qt key sequence text, modifiers included: "Ctrl+A")
// pressed and released in the focused widget of the window (the window itself when nothing has
// the focus), through the application's event filters as a real key is.
QJsonObject key(const QJsonObject& command);
// {"cmd":"drop","paths":[...]}: a drag of those files entering the window's centre and dropped
// there. Fails when the window refuses the drag.
QJsonObject drop(const QJsonObject& command);

} // namespace AutomationInput
