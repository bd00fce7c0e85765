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

void leaveWhenJobsEnded()
{
    auto* poll = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Jobs end on their own threads; a short poll keeps the loop free for their last steps.
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock] {
        const int stopping = RunningJobs::count(RunningJobs::WhenQuitting::Stop);
        const int finishing = RunningJobs::count(RunningJobs::WhenQuitting::Finish);
        const double elapsed = double(clock->elapsed()) / 1000.0;
        const bool timedOut = (stopping > 0 && elapsed >= kStopBoundSeconds) || elapsed >= kFinishBoundSeconds;
        if (stopping + finishing > 0 && !timedOut)
            return;
        if (timedOut)
            Console::log(QStringLiteral("Quit: %1 job(s) still running after %2 s; leaving without them").arg(stopping + finishing).arg(elapsed, 0, 'f', 1));
        poll->stop();
        poll->deleteLater();
        QApplication::exit(0);
    });
    poll->start();
}

void goOn()
{
    if (g_phase == Phase::Quitting)
        return;
    g_phase = Phase::Quitting;
    if (const int finishing = RunningJobs::count(RunningJobs::WhenQuitting::Finish); finishing > 0)
        Console::log(QStringLiteral("Quit: letting the deletion finish first"));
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
    ~QuitKeyFilter() override { qApp->removeEventFilter(this); }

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
    g_phase = Phase::Working;
    g_question = nullptr;
}

} // namespace ApplicationQuit
