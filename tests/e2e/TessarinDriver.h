// TessarinDriver: starts the real `tessarin` binary with --ui-test and talks to it through the
// automation interface (JSON lines; see ui-automation.md in the shared notes).
//
//   TessarinDriver app({"--photos-access", "authorized", "--library", libraryDir});
//   ASSERT_TRUE(app.waitForTop("HomeScreen"));
//   EXPECT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
//   QJsonObject top = app.state().value("top").toObject();
//
// - Every app gets a fresh temporary --sandbox (removed afterwards) unless one is given, and
//   runs headless (QT_QPA_PLATFORM=offscreen). Its standard error goes to <sandbox>/stderr.log
//   (stderrOutput()).
// - send() writes one command and returns the one reply; when the app has exited or does not
//   answer in time, the reply is {"ok":false,"error":"driver: …"}. Replies are never mixed with
//   other output: any stdout line that is not a JSON object is kept in strayOutput().
// - The destructor sends quit and waits; an app that does not end in 10 s is killed.
// - Needs a QCoreApplication (the e2e test main makes one). Not thread-safe: one driver per
//   thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TessarinDriver {
public:
    struct Options {
        QStringList arguments; // besides --ui-test and --sandbox
        QString sandbox;       // empty: a fresh temporary folder
        bool start = true;
    };

    explicit TessarinDriver(QStringList arguments = {});
    explicit TessarinDriver(Options options);
    ~TessarinDriver();
    TessarinDriver(const TessarinDriver&) = delete;
    TessarinDriver& operator=(const TessarinDriver&) = delete;

    // The binary the tests run (set by CMake; the environment variable TESSARIN_BINARY, when
    // set, names another).
    static QString binaryPath();

    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }
    QString sandbox() const { return m_sandboxPath; }
    QString stderrOutput() const;
    QStringList strayOutput() const { return m_stray; }

    // One command, one reply. `timeoutSeconds` bounds the wait for the reply.
    QJsonObject send(const QJsonObject& command, double timeoutSeconds = 90);
    // A raw line (for malformed input); returns the reply.
    QJsonObject sendLine(const QByteArray& line, double timeoutSeconds = 90);

    QJsonObject state(int firstCell = 0, int lastCell = 59);
    QJsonObject top() { return state().value("top").toObject(); }
    // Waits for a condition ({"top": "HomeScreen"}, {"hud": "hidden"}, {"idle": true} …).
    // On timeout the reply (with the app's state) is kept in lastReply().
    bool waitFor(const QJsonObject& condition, double seconds = 30);
    bool waitForTop(const QString& className, double seconds = 30) { return waitFor({{"top", className}}, seconds); }
    bool waitForIdle(double seconds = 30) { return waitFor({{"idle", true}}, seconds); }
    QJsonObject lastReply() const { return m_lastReply; }

    QJsonObject tap(const QString& target) { return send({{"cmd", "tap"}, {"target", target}}); }
    QJsonObject select(const QString& grid, int item) { return send({{"cmd", "select"}, {"target", grid}, {"item", item}}); }
    QJsonObject type(const QString& field, const QString& text) { return send({{"cmd", "type"}, {"target", field}, {"text", text}}); }
    QJsonObject backspace(const QString& field, int count = 1) { return send({{"cmd", "backspace"}, {"target", field}, {"count", count}}); }
    QJsonObject paste(const QString& field, const QString& text) { return send({{"cmd", "paste"}, {"target", field}, {"text", text}}); }
    QJsonObject alert(const QString& button) { return send({{"cmd", "alert"}, {"button", button}}); }
    QJsonObject share(const QString& activity, const QString& folder = {});
    QJsonObject screenshot(const QString& path) { return send({{"cmd", "screenshot"}, {"path", path}}); }
    QJsonArray library() { return send({{"cmd", "library"}}).value("assets").toArray(); }

    // Sends quit and waits for the process; returns its exit code (-1 if it had to be killed).
    int quit();
    // Closes the app's standard input (end of commands) and waits; returns the exit code.
    int closeInput();
    // Kills the app at once (SIGKILL, no chance to clean up) and waits for it to be gone.
    void killNow();

private:
    void start(const QStringList& arguments);
    int waitForExit();
    std::optional<QByteArray> readLine(double timeoutSeconds);

    std::unique_ptr<QTemporaryDir> m_tempSandbox;
    QString m_sandboxPath;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_stray;
    QJsonObject m_lastReply;
    bool m_finished = false;
    int m_exitCode = -1;
};
