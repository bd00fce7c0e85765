// The commands of the automation interface that act at once (all but "wait" and "quit").
// Each takes the parsed command object and returns the reply object. They act as a person
// would: through the real widgets, their delegates and the event loop. Main thread only.
#pragma once

#include <QJsonObject>

#include <functional>

namespace AutomationCommands {

// Null when the command is not one of these.
std::function<QJsonObject(const QJsonObject&)> find(const QString& name);

QJsonObject ok(QJsonObject fields = {});
QJsonObject failure(const QString& error);

// Registered by Automation::setLibraryProvider / setPlayerHooks.
void setLibraryProvider(std::function<QJsonArray()> provider);
void setPlayerCloser(std::function<bool()> close);

} // namespace AutomationCommands
