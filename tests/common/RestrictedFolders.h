// Test support: folders that refuse writes, the way a user's machine can.
//  - FullFolder: a small tmpfs mounted on a folder (needs root; otherwise unavailable()).
//  - ReadOnlyFolder: a folder made read-only (a read-only bind mount as root, where permission
//    bits do not stop writes; chmod 0555 otherwise).
// Both undo themselves on destruction. Thread: the test's.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

class FullFolder {
public:
    // Mounts a tmpfs of `bytes` on `folder` (created if missing).
    FullFolder(const QString& folder, long long bytes)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        if (!runningAsRoot())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~FullFolder()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool available() const { return m_mounted; }
    // Fills the folder's file system until `leftBytes` or fewer remain.
    void fillLeaving(long long leftBytes) const
    {
        QFile filler(QDir(m_folder).filePath("filler.bin"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        long long total = 0;
        while (filler.write(block) == block.size() && filler.flush())
            total += block.size();
        filler.close();
        // Leave room by shrinking the filler.
        filler.resize(std::max(0LL, total - leftBytes));
    }

private:
    QString m_folder;
    bool m_mounted = false;
};

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder)
        : m_folder(folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        if (runningAsRoot()) {
            m_bound = ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0;
            m_ok = m_bound && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        } else {
            m_ok = ::chmod(path.constData(), 0555) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        const QByteArray path = QFile::encodeName(m_folder);
        if (m_bound)
            ::umount2(path.constData(), MNT_DETACH);
        else if (m_ok)
            ::chmod(path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return m_ok; }

private:
    QString m_folder;
    bool m_bound = false;
    bool m_ok = false;
};

} // namespace testsupport
