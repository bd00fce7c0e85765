// Automation: the UI automation interface of `tessarin --ui-test` (see ui-automation.md in the
// shared notes): JSON commands on standard input, one JSON reply per line on standard output.
//
// Start-up order (main thread):
//   1. reserveStandardOutput() first thing in main: the replies get standard output to
//      themselves; anything else written to standard output (by us or a library) goes to
//      standard error instead.
//   2. start() once the window is up (a UIApplication launch observer): starts reading stdin
//      without blocking the main thread.
//
// Hooks for other layers (register them at start-up, main thread; each is optional):
//   setLibraryProvider   the "library" command's asset list (the photos layer)
//   setPlayerHooks       the player overlay: its state and how to close it (the video layer)
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

namespace Automation {

void reserveStandardOutput();
void start();

// One input line run as a session runs it, for the commands that act at once; returns the reply
// (every line gets one: not JSON, unknown command, the command's own reply). "wait" only checks
// that its condition is understood, "quit" is refused. Main thread, with a QApplication; for
// tests and fuzzing of the command parser.
QJsonObject runLine(const QByteArray& line);

// Returns the library's assets as the "library" command lists them: objects with
// localIdentifier, mediaType, creationDate, originalFilename, path, pixelWidth, pixelHeight,
// duration, trashed. Until a provider is set, the list is empty.
void setLibraryProvider(std::function<QJsonArray()> provider);

struct PlayerHooks {
    // The player on screen as {"url": "file:///…"}, or null when none is shown.
    std::function<QJsonValue()> state;
    // Closes the player on screen; false when there is none.
    std::function<bool()> close;
};
void setPlayerHooks(PlayerHooks hooks);

} // namespace Automation
