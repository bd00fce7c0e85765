// QuitQuestion: the question the way out asks while a video or photo job or a deletion runs.
//
// install() gives ApplicationQuit its question: an in-window alert titled
// "<job> is still running. Stop it and quit?" with "Cancel" (cancel style: Escape; keeps
// working, nothing changes) and "Stop and Quit" (destructive: stops the job and quits). While it
// is up the progress overlay is set aside so that the alert can be seen and answered; Cancel
// brings the overlay back as it is then.
//
// Thread: main thread.
#pragma once

#include <QString>

namespace QuitQuestion {

QString text(const QString& job);
inline const QString kCancelTitle = QStringLiteral("Cancel");
inline const QString kQuitTitle = QStringLiteral("Stop and Quit");

void install();

} // namespace QuitQuestion
