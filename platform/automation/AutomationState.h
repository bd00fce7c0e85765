// The automation interface's view of the app: the STATE object and the lookups the commands
// share (top screen, the alert / share sheet / other controller on screen). Main thread only.
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <optional>
#include <utility>

class UIViewController;
class UINavigationController;
class UIAlertController;
class UIActivityViewController;
class UIWindow;

namespace AutomationState {

UIWindow* window();
UINavigationController* navigationController();
UIViewController* topScreen();
// The topmost presented controller, of any kind.
UIViewController* topPresented();
UIAlertController* alertOnScreen();
UIActivityViewController* shareSheetOnScreen();

// Cells to include for grids: [first, last], inclusive.
using CellRange = std::pair<int, int>;
QJsonObject state(CellRange cells = {0, 59});

// Hooks (set by Automation::setPlayerHooks / setLibraryProvider).
void setPlayerState(std::function<QJsonValue()> state);
QJsonValue playerState();

} // namespace AutomationState
