// ApplicationQuit: the one way out of the application. Closing the window, Ctrl+Q, the
// automation's quit and the end of its input all come here.
//
// request(Ask::IfJobRuns) (window close, Ctrl+Q): while a job that asks before quitting runs
//   (RunningJobs), the installed question is asked first (the application shows an in-window
//   alert "<job> is still running. Stop it and quit?"); "keep working" leaves everything as it
//   was, "quit" goes on as below. With no such job, or no question installed, it goes on at once.
// request(Ask::Never) (the automation's quit, end of its input): goes on at once.
// Going on (once; later requests do nothing):
//   1. every job that stops is told to stop (RunningJobs::stopAll); jobs that finish are left to
//      finish (a deletion);
//   2. the event loop keeps running, so the jobs' last steps on the main queue (removing a
//      partial file, the deletion's outcome) run and the window keeps answering, until no job
//      is left or the bound has passed (kStopBound while a stopping job runs, kFinishBound for
//      finishing ones), then the event loop is left with code 0;
//   3. after the loop (UIApplicationMain): the queues are closed and the workers joined within
//      kJoinBound (dispatch_shutdown); if one is still running then, the process ends at once
//      (std::_Exit) rather than run static destructors under a live thread.
//
// Thread: main thread only.
#pragma once

#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace ApplicationQuit {

enum class Ask { IfJobRuns, Never };

constexpr double kStopBoundSeconds = 10.0;
constexpr double kFinishBoundSeconds = 120.0;
constexpr double kJoinBoundSeconds = 3.0;

void request(Ask ask);
// True once going on has begun.
bool inProgress();

// Asks whether to stop `job` and quit; calls `answer` once with the choice (true: quit).
using Question = std::function<void(const QString& job, std::function<void(bool quit)> answer)>;
void setQuestion(Question question);

// Adds Ctrl+Q to `window`: a key press anywhere in it (the progress overlay lets it through).
void installShortcut(QWidget* window);
bool isQuitKey(const QKeyEvent& event);

// Step 3 above, for UIApplicationMain once the event loop has returned `code`. Returns only when
// every worker has been joined.
void joinWorkersOrExit(int code);

void resetForTesting();

} // namespace ApplicationQuit
