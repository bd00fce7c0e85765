#include "OutputFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OutputFile {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Closes a file descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The permissions a new file gets from the process's umask (mkstemps makes files 0600).
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

bool writeAll(int fd, const QByteArray& bytes, QString* error)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = QStringLiteral("cannot write: %1").arg(systemError(errno));
            return false;
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0) {
        *error = QStringLiteral("cannot write: %1").arg(systemError(errno));
        return false;
    }
    return true;
}

} // namespace

QString checkFree(const QString& path, bool force)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    if (!force && (info.exists() || info.isSymLink()))
        return QStringLiteral("%1 exists (use --force to replace it)").arg(path);
    return {};
}

QString makeTemporaryBeside(const QString& finalPath, QString* error)
{
    const QFileInfo info(finalPath);
    // ".NAME.XXXXXX.part.SUFFIX": hidden, recognisable, and with the final suffix kept.
    const QByteArray trailing = QFile::encodeName(QStringLiteral(".part") + (info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix()));
    QByteArray pattern = QFile::encodeName(info.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.completeBaseName()))) + trailing;
    FileDescriptor file;
    file.fd = ::mkstemps(pattern.data(), int(trailing.size()));
    if (file.fd < 0) {
        if (error)
            *error = QStringLiteral("cannot write in %1: %2").arg(info.dir().path(), systemError(errno));
        return {};
    }
    ::fchmod(file.fd, newFileMode());
    return QFile::decodeName(pattern);
}

bool moveIntoPlace(const QString& temporaryPath, const QString& finalPath, bool force, QString* error)
{
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(finalPath);
    int result = 0;
    if (force) {
        result = ::rename(from.constData(), to.constData());
    } else {
        result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: link() refuses an existing name too.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
    }
    if (result != 0) {
        const int code = errno;
        ::unlink(from.constData());
        if (error)
            *error = code == EEXIST ? QStringLiteral("%1 exists (use --force to replace it)").arg(finalPath)
                                    : QStringLiteral("cannot write %1: %2").arg(finalPath, systemError(code));
        return false;
    }
    return true;
}

bool write(const QString& finalPath, const QByteArray& bytes, bool force, QString* error)
{
    QString reason;
    const QString temporary = makeTemporaryBeside(finalPath, &reason);
    if (temporary.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    {
        FileDescriptor file;
        file.fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (file.fd < 0 || !writeAll(file.fd, bytes, &reason)) {
            if (file.fd < 0)
                reason = QStringLiteral("cannot write: %1").arg(systemError(errno));
            ::unlink(QFile::encodeName(temporary).constData());
            if (error)
                *error = QStringLiteral("%1: %2").arg(finalPath, reason);
            return false;
        }
    }
    return moveIntoPlace(temporary, finalPath, force, error);
}

} // namespace OutputFile
