/*
 * Runs a command session over two descriptors: Session gathers bytes from standard input, cuts
 * them into lines, queues them and runs them one per turn of the event loop, and writeReply sends
 * the answers to g_replyFd. Commands that act at once are looked up through
 * AutomationCommands::find; a wait instead sets m_busy, which holds back the queue while a timer
 * tests its condition. A quit command, or the end of input once the queue is empty, closes the
 * application. runLine uses the same parsing and lookup without a session.
 */
#include "Automation.h"

#include "AutomationCommands.h"
#include "AutomationState.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ApplicationQuit.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 25;

int g_replyFd = STDOUT_FILENO;

void writeReply(const QJsonObject& reply)
{
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and ends the reply.
    QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    line.append('\n');
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(g_replyFd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // the reader has gone; nothing more to say
        }
        data += n;
        left -= n;
    }
}

// One condition of a wait command; nullopt when the condition is not understood.
std::optional<std::function<bool()>> condition(const QJsonObject& spec, QString* error)
{
    // The first key found in this order decides: with both "top" and "alert" given, only "top" is
    // tested. The tests capture by copy, since they outlive the command object.
    if (spec.contains("top")) {
        const QString name = spec.value("top").toString();
        return [name] {
            UIViewController* top = AutomationState::topScreen();
            return top && top->className() == name;
        };
    }
    if (spec.contains("hud")) {
        const QString want = spec.value("hud").toString();
        if (want != "hidden" && want != "visible") {
            *error = QStringLiteral("hud must be \"hidden\" or \"visible\"");
            return std::nullopt;
        }
        const bool visible = want == "visible";
        return [visible] { return ProgressHUD::isVisible() == visible; };
    }
    if (spec.contains("hudText")) {
        const QString text = spec.value("hudText").toString();
        return [text] {
            const auto hud = ProgressHUD::state();
            return hud.visible && hud.text == text;
        };
    }
    if (spec.contains("alert")) {
        // A value that is not a boolean reads as true; false waits for the alert to go.
        const bool want = spec.value("alert").toBool(true);
        return [want] { return (AutomationState::alertOnScreen() != nullptr) == want; };
    }
    if (spec.contains("share")) {
        const bool want = spec.value("share").toBool(true);
        return [want] { return (AutomationState::shareSheetOnScreen() != nullptr) == want; };
    }
    if (spec.contains("player")) {
        const bool want = spec.value("player").toBool(true);
        return [want] { return AutomationState::playerState().isObject() == want; };
    }
    if (spec.contains("idle")) {
        // Idle twice in a row, one poll apart, so work queued by the first check's neighbours
        // is seen.
        auto streak = std::make_shared<int>(0);
        // The count is shared because copying a std::function copies the lambda, and startWait
        // stores a copy. A busy check resets it: idle, busy, idle, idle passes on the fourth
        // check.
        return [streak] {
            *streak = dispatch_is_idle(1.0) ? *streak + 1 : 0;
            return *streak >= 2;
        };
    }
    *error = QStringLiteral("unknown wait condition");
    return std::nullopt;
}

// The command object of a line, or a failure reply in `*reply`.
std::optional<QJsonObject> parseLine(const QByteArray& line, QJsonObject* reply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (!document.isObject()) {
        *reply = AutomationCommands::failure(QStringLiteral("not a JSON object: %1").arg(parseError.error == QJsonParseError::NoError ? QStringLiteral("wrong type") : parseError.errorString()));
        return std::nullopt;
    }
    return document.object();
}

// The reply of a command that acts at once (not "wait" or "quit").
QJsonObject runCommand(const QJsonObject& command)
{
    const QString name = command.value("cmd").toString();
    // The result is empty for "wait" and "quit" too, so callers handle those two first. A "cmd"
    // that is not a string reads as missing.
    const auto handler = AutomationCommands::find(name);
    if (!handler)
        return AutomationCommands::failure(name.isEmpty() ? QStringLiteral("missing \"cmd\"") : QStringLiteral("unknown command %1").arg(name));
    return handler(command);
}

class Session : public QObject {
public:
    // Standard input must not block: readInput reads until nothing is left, and the last read
    // would otherwise stall the main thread.
    Session()
    {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, [this] { pollWait(); });
    }

private:
    void readInput()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) {
                m_input.append(buffer, n);
                continue;
            }
            if (n == 0) {
                // At the end of input the descriptor stays readable, so an enabled notifier would
                // keep firing.
                m_eof = true;
                m_notifier->setEnabled(false);
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_eof = true;
                m_notifier->setEnabled(false);
            }
            break;
        }
        qsizetype newline;
        // With "a", a newline and "b" buffered, "a" is queued and "b" stays until its newline
        // arrives. Trimming also drops the carriage return of a CRLF line.
        while ((newline = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(newline).trimmed();
            m_input.remove(0, newline + 1);
            if (!line.isEmpty())
                m_lines.push_back(line);
        }
        if (m_eof && !m_input.trimmed().isEmpty()) {
            m_lines.push_back(m_input.trimmed());
            m_input.clear();
        }
        scheduleNext();
    }

    // Each command runs on its own turn of the event loop, so what the previous one started
    // (layout, painting, queued blocks) gets its turn first.
    void scheduleNext()
    {
        // pollWait schedules again when the wait ends, so nothing is lost by returning here.
        if (m_busy || m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            runNext();
        });
    }

    void runNext()
    {
        if (m_busy)
            return;
        if (m_lines.empty()) {
            // Reached only when the queued lines have been taken and no wait is open, so the end
            // of input does not cut off piped commands.
            if (m_eof)
                quit();
            return;
        }
        const QByteArray line = m_lines.front();
        m_lines.pop_front();
        run(line);
        scheduleNext();
    }

    void run(const QByteArray& line)
    {
        QJsonObject failed;
        const std::optional<QJsonObject> parsed = parseLine(line, &failed);
        if (!parsed) {
            writeReply(failed);
            return;
        }
        const QJsonObject& command = *parsed;
        const QString name = command.value("cmd").toString();
        if (name == "quit") {
            // Replied before leaving; lines queued behind quit are dropped without a reply.
            writeReply(AutomationCommands::ok());
            m_lines.clear();
            quit();
            return;
        }
        if (name == "wait") {
            startWait(command);
            return;
        }
        writeReply(runCommand(command));
    }

    void startWait(const QJsonObject& command)
    {
        QString error;
        const auto test = condition(command.value("for").toObject(), &error);
        if (!test) {
            writeReply(AutomationCommands::failure(error));
            return;
        }
        const QJsonValue timeout = command.value("timeout");
        // In seconds: a negative timeout becomes 0, a missing or non-numeric one 30.
        m_waitSeconds = timeout.isDouble() ? std::max(0.0, timeout.toDouble()) : 30.0;
        m_waitTest = *test;
        m_waitClock.start();
        // Set before the first pollWait, which does nothing while m_busy is false. That first
        // check answers a condition that already holds, or a timeout of 0, without starting the
        // timer.
        m_busy = true;
        pollWait();
        if (m_busy)
            m_poll.start();
    }

    void pollWait()
    {
        if (!m_busy)
            return;
        bool done = false;
        // The condition is tested before the clock, so one that turns true by the last poll still
        // succeeds. A timeout of 0.1 fails at the first poll at or after 100 ms.
        if (m_waitTest()) {
            writeReply(AutomationCommands::ok());
            done = true;
        } else if (m_waitClock.elapsed() >= qint64(m_waitSeconds * 1000)) {
            QJsonObject reply = AutomationCommands::failure("timeout");
            reply.insert("state", AutomationState::state());
            writeReply(reply);
            done = true;
        }
        if (done) {
            // Cleared before scheduleNext, which returns at once while m_busy is set.
            m_busy = false;
            m_poll.stop();
            m_waitTest = nullptr;
            scheduleNext();
        }
    }

    void quit()
    {
        // Stops further reading; the exit is queued, so the current command returns first.
        m_notifier->setEnabled(false);
        // The same way out as closing the window, without the question.
        QTimer::singleShot(0, qApp, [] { ApplicationQuit::request(ApplicationQuit::Ask::Never); });
    }

    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_input;
    std::deque<QByteArray> m_lines;
    bool m_eof = false;
    bool m_busy = false;
    bool m_scheduled = false;
    QTimer m_poll;
    QElapsedTimer m_waitClock;
    double m_waitSeconds = 30;
    std::function<bool()> m_waitTest;
};

// Becomes null by itself when qApp deletes the session, so start never looks at a dead one.
QPointer<Session> g_session;

} // namespace

namespace Automation {

void reserveStandardOutput()
{
    // Text still in the stdio buffer belongs to the old standard output; unflushed, it would come
    // out on standard error after the switch below.
    std::fflush(stdout);
    const int fd = ::dup(STDOUT_FILENO);
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Close-on-exec is set on the duplicate so that a program started from here does not hold the
    // reply pipe open.
    g_replyFd = fd;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void start()
{
    if (g_session)
        return;
    g_session = new Session();
    // qApp owns the session, so the QApplication must exist by now.
    g_session->setParent(qApp);
}

QJsonObject runLine(const QByteArray& line)
{
    QJsonObject reply;
    const std::optional<QJsonObject> command = parseLine(line, &reply);
    if (!command)
        return reply;
    const QString name = command->value("cmd").toString();
    if (name == "quit")
        return AutomationCommands::failure(QStringLiteral("quit is not run here"));
    if (name == "wait") {
        QString error;
        return condition(command->value("for").toObject(), &error) ? AutomationCommands::ok() : AutomationCommands::failure(error);
    }
    return runCommand(*command);
}

void setLibraryProvider(std::function<QJsonArray()> provider)
{
    AutomationCommands::setLibraryProvider(std::move(provider));
}

void setPlayerHooks(PlayerHooks hooks)
{
    // The two hooks part ways: the state is read through AutomationState, the close is called by
    // the player command.
    AutomationState::setPlayerState(std::move(hooks.state));
    AutomationCommands::setPlayerCloser(std::move(hooks.close));
}

} // namespace Automation
