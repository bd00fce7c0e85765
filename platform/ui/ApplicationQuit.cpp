#include "ApplicationQuit.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/foundation/Console.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace ApplicationQuit {

namespace {

enum class Phase { Working, Asking, Quitting };

Phase g_phase = Phase::Working;
Question g_question;
int g_quitRun = 0; // which way out the waiting belongs to (tests quit more than once)

// Leaves the event loop once no job is left, or at the bound. Main thread.
void leaveIfDone(int run, const QElapsedTimer& clock)
{
    if (run != g_quitRun || g_phase != Phase::Quitting)
        return;
    const int stopping = RunningJobs::count(RunningJobs::WhenQuitting::Stop);
    const int finishing = RunningJobs::count(RunningJobs::WhenQuitting::Finish);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const bool timedOut = (stopping > 0 && elapsed >= kStopBoundSeconds) || elapsed >= kFinishBoundSeconds;
    if (stopping + finishing > 0 && !timedOut)
        return;
    if (timedOut)
        Console::log(QStringLiteral("Quit: %1 job(s) still running after %2 s; leaving without them").arg(stopping + finishing).arg(elapsed, 0, 'f', 1));
    ++g_quitRun; // done: later calls of this run do nothing
    RunningJobs::setEndObserver(nullptr);
    QApplication::exit(0);
}

void leaveWhenJobsEnded()
{
    const int run = ++g_quitRun;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Each job that ends (on whatever thread) has the main thread look again; the bounds are
    // looked at when they pass.
    RunningJobs::setEndObserver([run, clock] {
        dispatch_async(dispatch_get_main_queue(), [run, clock] { leaveIfDone(run, *clock); });
    });
    for (double bound : {kStopBoundSeconds, kFinishBoundSeconds})
        QTimer::singleShot(int(bound * 1000) + 1, qApp, [run, clock] { leaveIfDone(run, *clock); });
    leaveIfDone(run, *clock);
}

void goOn()
{
    if (g_phase == Phase::Quitting)
        return;
    g_phase = Phase::Quitting;
    if (const int finishing = RunningJobs::count(RunningJobs::WhenQuitting::Finish); finishing > 0)
        Console::log(QStringLiteral("Quit: waiting for %1 change(s) of the library to finish").arg(finishing));
    RunningJobs::stopAll();
    leaveWhenJobsEnded();
}

} // namespace

void request(Ask ask)
{
    if (g_phase == Phase::Quitting)
        return;
    if (g_phase == Phase::Asking) {
        // The question is up: its answer follows, unless this way out does not ask.
        if (ask == Ask::Never)
            goOn();
        return;
    }
    const std::optional<QString> job = ask == Ask::IfJobRuns ? RunningJobs::jobToAskAbout() : std::nullopt;
    if (!job || !g_question) {
        goOn();
        return;
    }
    g_phase = Phase::Asking;
    g_question(*job, [](bool quit) {
        if (g_phase != Phase::Asking)
            return;
        g_phase = Phase::Working;
        if (quit)
            goOn();
    });
}

void setQuestion(Question question)
{
    g_question = std::move(question);
}

bool inProgress()
{
    return g_phase == Phase::Quitting;
}

namespace {

// Ctrl+Q anywhere in the window. A filter on the application rather than a QShortcut: a shortcut
// needs the window to be the active one, and the key must work whatever has the focus.
class QuitKeyFilter final : public QObject {
public:
    explicit QuitKeyFilter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~QuitKeyFilter() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !isQuitKey(*static_cast<QKeyEvent*>(event)))
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        request(Ask::IfJobRuns);
        return true;
    }

private:
    QWidget* m_window;
};

} // namespace

bool isQuitKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Q && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

void installShortcut(QWidget* window)
{
    new QuitKeyFilter(window);
}

void joinWorkersOrExit(int code)
{
    // A way out that did not come through request (the platform ending the loop): stop all the
    // same.
    RunningJobs::stopAll();
    if (dispatch_shutdown(kJoinBoundSeconds))
        return;
    Console::log(QStringLiteral("Quit: work still running after %1 s; ending without waiting for it").arg(kJoinBoundSeconds));
    std::fflush(nullptr);
    std::_Exit(code);
}

void resetForTesting()
{
    RunningJobs::setEndObserver(nullptr);
    ++g_quitRun;
    g_phase = Phase::Working;
    g_question = nullptr;
}

} // namespace ApplicationQuit
