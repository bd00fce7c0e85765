/*
 * Gives the tests direct access to files by their byte names, through system calls that show links
 * and special files as they are. Small functions write, read, list and remove files, and
 * removeTree builds on namesIn as trashInfoPath does on readAt. Two mount classes provide a
 * separate file system for as long as the object lives: the constructor either mounts it or
 * records a reason, and the destructor detaches it. Nothing here throws on failure; callers check
 * the returned value or the recorded reason.
 */
#include "FileSystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fstest {

bool writeAt(const QByteArray& path, const QByteArray& data)
{
    const int slash = path.lastIndexOf('/');
    // Makes the parents from the top down: for `/a/b/c.jpg` first `/a`, then `/a/b`. Results are
    // ignored because a folder may already exist; a real failure shows when the file is opened.
    for (int i = 1; slash > 0 && i <= slash; ++i)
        if (path[i] == '/')
            ::mkdir(path.left(i).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), std::size_t(data.size())) == data.size();
    // close() stands first so that it runs even after a failed or short write.
    return ::close(fd) == 0 && ok;
}

QByteArray readAt(const QByteArray& path)
{
    QByteArray out;
    // With O_NONBLOCK, opening a FIFO does not wait for a writer. A file that cannot be opened
    // reads as empty.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool existsAt(const QByteArray& path)
{
    struct stat st {};
    // lstat looks at the link itself, so a dangling link still counts as existing.
    return ::lstat(path.constData(), &st) == 0;
}

bool isLinkAt(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QByteArray trashInfoPath(const QByteArray& infoFile)
{
    for (const QByteArray& line : readAt(infoFile).split('\n'))
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    return {};
}

QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = opendir(folder.constData())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        closedir(dir);
    }
    // readdir returns names in no fixed order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void removeTree(const QByteArray& folder)
{
    for (const QByteArray& name : namesIn(folder)) {
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        // A link to a folder is not a folder to lstat, so it is unlinked and its target is left
        // alone.
        if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            removeTree(path);
        else
            ::unlink(path.constData());
    }
    ::rmdir(folder.constData());
}

TmpfsMount::TmpfsMount(const QString& folder, const QByteArray& options)
    : m_folder(QFile::encodeName(folder))
    , m_options(options)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a tmpfs needs root; run the tests as root to cover this");
        return;
    }
    QDir().mkpath(folder);
    if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, m_options.constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

TmpfsMount::~TmpfsMount()
{
    // MNT_DETACH succeeds even while files on the mount are still open.
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
}

bool TmpfsMount::remountReadOnly()
{
    return m_mounted && ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, m_options.constData()) == 0;
}

namespace {

// Runs a system tool; empty when it succeeded, else what went wrong.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    // Error output is merged in, so the message below can quote it.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(tool.readAll()).trimmed());
    return {};
}

} // namespace

Ext4Mount::Ext4Mount(const QString& folder, const QString& imageFile, int megabytes)
    : m_folder(folder)
    , m_image(imageFile)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting an ext4 image needs root; run the tests as root to cover this");
        return;
    }
    QDir().mkpath(folder);
    QFile image(imageFile);
    // The shift turns megabytes into bytes, 64 into 67108864; widening first keeps large sizes
    // from overflowing an int.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(megabytes) << 20)) {
        m_reason = QStringLiteral("cannot make the image file %1").arg(imageFile);
        return;
    }
    image.close();
    // -F is needed because the target is a regular file, not a block device.
    m_reason = runTool(QStringLiteral("mkfs.ext4"), {"-q", "-F", imageFile});
    if (m_reason.isEmpty())
        m_reason = runTool(QStringLiteral("mount"), {"-o", "loop", imageFile, folder});
    m_mounted = m_reason.isEmpty();
}

Ext4Mount::~Ext4Mount()
{
    if (m_mounted)
        runTool(QStringLiteral("umount"), {"-l", m_folder});
    // Runs after the unmount, and also when mounting failed.
    QFile::remove(m_image);
}

bool setImmutable(const QByteArray& path, bool immutable)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The current flags are read first so that only the immutable bit changes. While it is set the
    // file cannot be deleted, so clear it before removeTree.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace fstest
