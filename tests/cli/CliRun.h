// Runs the real tessarin-cli binary for the tests and collects what it did.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
    // The standard-error lines that name `path` ("tessarin-cli: PATH: reason").
    QStringList errorLinesFor(const QString& path) const;
};

// The binary the tests run: TESS_CLI_UNDER_TEST when set (to try the tests on another build),
// else the one built with them.
QString cliPath();

// Runs with XDG_CACHE_HOME set to cliCacheFolder(), so the tool's caches stay out of the
// user's own.
CliResult runCli(const QStringList& arguments, int timeoutMs = 240000);
QString cliCacheFolder();
// Runs tessarin-cli through the shell in `folder`, so that arguments can carry bytes that are
// not UTF-8 (printf's octal escapes in `script`; "$CLI" is the tool, "$DIR" `folder`).
CliResult runCliInShell(const QString& script, const QString& folder);

// Writes a file by the path's own bytes (a name that need not be UTF-8).
bool writeRaw(const QByteArray& path, const QByteArray& bytes);

// A fresh empty folder for one test (kept under the system's temporary folder).
QString freshFolder();

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// Names in `folder` (hidden ones included), sorted.
QStringList entriesOf(const QString& folder);
