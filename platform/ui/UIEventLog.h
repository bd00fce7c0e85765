// UIEventLog: a time-stamped record of what the UI did — screens loaded, pushes and pops,
// navigation-bar visibility, segues, presentations, opened URLs — for the automation interface
// and tests ("HomeScreen was pushed 0.5 s after the splash loaded"). Keeps the latest 500
// entries. Main thread only.
//
// Each entry is a JSON object with "t" (milliseconds since the process started), "event" and
// the event's fields:
//   {"event":"viewDidLoad","class":C}            {"event":"push","class":C}
//   {"event":"pop","classes":[C…],"to":C}        {"event":"navigationBarHidden","hidden":B}
//   {"event":"segue","identifier":I,"source":C,"destination":C}
//   {"event":"present","class":C}                {"event":"dismiss","class":C}
//   {"event":"openURL","url":U}
//   {"event":"hud","visible":true,"kind":K,"text":T}  {"event":"hud","visible":false}  (progress overlay)
#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace UIEventLog {
// Milliseconds since the process started (steady clock).
qint64 uptimeMsecs();
void record(const QString& event, QJsonObject fields = {});
QJsonArray entries();
} // namespace UIEventLog
