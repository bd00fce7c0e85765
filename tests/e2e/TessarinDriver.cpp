/*
 * Runs the app as a child process and exchanges newline-terminated JSON with it over its standard
 * input and output. Each helper builds a command for send(), which sets the time limit; sendLine()
 * writes it and takes lines from readLine() until one is a JSON object. Bytes that arrive beyond
 * the current line stay in m_buffer for the next call. Replies carry no id that is checked, so
 * commands must go one after another.
 */
#include "TessarinDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace {
QJsonObject driverError(const QString& text)
{
    return {{"ok", false}, {"error", "driver: " + text}};
}
} // namespace

QString TessarinDriver::binaryPath()
{
    return QStringLiteral(TESSARIN_BINARY);
}

TessarinDriver::TessarinDriver(QStringList arguments)
    : TessarinDriver(Options {std::move(arguments), {}, true})
{
}

TessarinDriver::TessarinDriver(Options options)
{
    if (options.sandbox.isEmpty()) {
        m_tempSandbox = std::make_unique<QTemporaryDir>();
        m_sandboxPath = m_tempSandbox->path();
    } else {
        m_sandboxPath = options.sandbox;
        // start() sends standard error to a file in this folder, so the folder has to exist first.
        QDir().mkpath(m_sandboxPath);
    }
    if (options.start)
        start(options.arguments);
}

TessarinDriver::~TessarinDriver()
{
    if (isRunning())
        quit();
}

void TessarinDriver::start(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    m_process.setProcessEnvironment(environment);
    // Append keeps earlier text when a sandbox is used again; stderrOutput() then returns the
    // output of both runs.
    m_process.setStandardErrorFile(QDir(m_sandboxPath).absoluteFilePath("stderr.log"), QIODevice::Append);
    m_process.start(binaryPath(), QStringList {"--ui-test", "--sandbox", m_sandboxPath} + arguments);
    // A failed start is not reported here; it shows as "the app is not running" on the first
    // command.
    m_process.waitForStarted(30000);
}

bool TessarinDriver::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString TessarinDriver::stderrOutput() const
{
    QFile file(QDir(m_sandboxPath).absoluteFilePath("stderr.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::optional<QByteArray> TessarinDriver::readLine(double timeoutSeconds)
{
    QDeadlineTimer deadline(qint64(timeoutSeconds * 1000));
    for (;;) {
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            return line;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        if (!m_process.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            m_buffer += m_process.readAllStandardOutput();
            // Exit ends the wait only when no whole line is buffered, so a reply written just
            // before the app ended is still returned.
            if (m_process.state() == QProcess::NotRunning && !m_buffer.contains('\n'))
                return std::nullopt;
            continue;
        }
        m_buffer += m_process.readAllStandardOutput();
    }
}

QJsonObject TessarinDriver::sendLine(const QByteArray& line, double timeoutSeconds)
{
    if (!isRunning())
        return m_lastReply = driverError("the app is not running");
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(10000);
    for (;;) {
        const std::optional<QByteArray> reply = readLine(timeoutSeconds);
        if (!reply)
            return m_lastReply = driverError(isRunning() ? "no reply in time" : "the app exited");
        const QJsonDocument document = QJsonDocument::fromJson(*reply);
        if (document.isObject())
            return m_lastReply = document.object();
        // Plain text and JSON arrays land here, and the loop goes on to the next line.
        m_stray << QString::fromUtf8(*reply);
    }
}

QJsonObject TessarinDriver::send(const QJsonObject& command, double timeoutSeconds)
{
    double limit = timeoutSeconds;
    // The app must be able to report its own timeout before the driver gives up. A wait of 120 s
    // gets max(90, 120 + 30) = 150 s; one of 30 s keeps the default 90.
    if (command.value("cmd").toString() == "wait")
        limit = std::max(limit, command.value("timeout").toDouble(30) + 30);
    return sendLine(QJsonDocument(command).toJson(QJsonDocument::Compact), limit);
}

QJsonObject TessarinDriver::state(int firstCell, int lastCell)
{
    return send({{"cmd", "state"}, {"cells", QJsonArray {firstCell, lastCell}}}).value("state").toObject();
}

bool TessarinDriver::waitFor(const QJsonObject& condition, double seconds)
{
    return send({{"cmd", "wait"}, {"for", condition}, {"timeout", seconds}}).value("ok").toBool();
}

QJsonObject TessarinDriver::share(const QString& activity, const QString& folder)
{
    QJsonObject command {{"cmd", "share"}, {"activity", activity}};
    if (!folder.isEmpty())
        command.insert("folder", folder);
    return send(command);
}

int TessarinDriver::waitForExit()
{
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    m_buffer += m_process.readAllStandardOutput();
    // A crash gives -1, the same value as an app that had to be killed.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

int TessarinDriver::quit()
{
    if (isRunning())
        send({{"cmd", "quit"}}, 10);
    return waitForExit();
}

void TessarinDriver::killNow()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

int TessarinDriver::closeInput()
{
    m_process.closeWriteChannel();
    return waitForExit();
}
