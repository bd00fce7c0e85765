/*
 * Starts the command-line tool as a child process, directly or through sh, and turns its exit
 * status and two output streams into one CliResult. Both ways give the child the same cache folder
 * and end in the same wait, which kills a child that overruns its time. The other helpers hand out
 * temporary folders and write, read and list files in them. The folders belong to function-local
 * statics, so their paths stay usable until the test program exits.
 */
#include "CliRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

QStringList CliResult::errorLinesFor(const QString& path) const
{
    QStringList lines;
    // The ": " after the path keeps longer names out: for /t/a, the line "tessarin-cli: /t/a.mp4:
    // empty" does not match.
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QStringLiteral("tessarin-cli: ") + path + QStringLiteral(": ")))
            lines << line;
    return lines;
}

QString cliPath()
{
    const QString other = qEnvironmentVariable("TESS_CLI_UNDER_TEST");
    return other.isEmpty() ? QStringLiteral(TESS_CLI_PATH) : other;
}

QString cliCacheFolder()
{
    static QTemporaryDir cache;
    return cache.path();
}

namespace {

// What a started process did, once it has ended (killed after `timeoutMs`).
CliResult finished(QProcess& process, int timeoutMs)
{
    CliResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Reaps the killed child before the caller's QProcess is destroyed. The result keeps
        // exitCode -1 and an empty `out`.
        process.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    // exitCode() means nothing after a crash, so a crash gives -1 and cannot pass for the tool's
    // own status 1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

CliResult runCli(const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    // setProcessEnvironment replaces the whole environment, so start from the current one to keep
    // PATH and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cliCacheFolder());
    process.setProcessEnvironment(environment);
    process.start(cliPath(), arguments);
    return finished(process, timeoutMs);
}

CliResult runCliInShell(const QString& script, const QString& folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cliCacheFolder());
    environment.insert(QStringLiteral("CLI"), cliPath());
    environment.insert(QStringLiteral("DIR"), folder);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    return finished(process, 240000);
}

bool writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file) == std::size_t(bytes.size());
    // fclose comes first so that the file is closed even after a short write; it also reports
    // bytes that fail to flush.
    return std::fclose(file) == 0 && written;
}

QString freshFolder()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    return folders.back()->path();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like a file of zero bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}
