#include "FileSystemHelpers.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fstest {

bool writeAt(const QByteArray& path, const QByteArray& data)
{
    const int slash = path.lastIndexOf('/');
    for (int i = 1; slash > 0 && i <= slash; ++i)
        if (path[i] == '/')
            ::mkdir(path.left(i).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), std::size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

QByteArray readAt(const QByteArray& path)
{
    QByteArray out;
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
    std::sort(names.begin(), names.end());
    return names;
}

void removeTree(const QByteArray& folder)
{
    for (const QByteArray& name : namesIn(folder)) {
        const QByteArray path = folder + '/' + name;
        struct stat st {};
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
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
}

bool TmpfsMount::remountReadOnly()
{
    return m_mounted && ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, m_options.constData()) == 0;
}

} // namespace fstest
