// Helpers for tests that need what QFile cannot give: file names that are not UTF-8, links,
// special files, and small tmpfs mounts (root only).
#pragma once

#include <QByteArray>
#include <QString>

namespace fstest {

// Writes `data` to the file at these exact bytes (parent folders made); false on failure.
bool writeAt(const QByteArray& path, const QByteArray& data);
QByteArray readAt(const QByteArray& path);
// Something (a file, a link, even a broken one) is at `path`.
bool existsAt(const QByteArray& path);
bool isLinkAt(const QByteArray& path);
// The Path= of a .trashinfo, percent-decoded to bytes.
QByteArray trashInfoPath(const QByteArray& infoFile);
// Removes a folder and everything below it, whatever the names (links are not followed).
void removeTree(const QByteArray& folder);
// Every name in a folder (hidden ones too), sorted; empty when it cannot be read.
QList<QByteArray> namesIn(const QByteArray& folder);

// A tmpfs mounted on a folder for the life of the object. ok() is false (with reason()) when
// this process may not mount, so that the test can skip.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, const QByteArray& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool ok() const { return m_mounted; }
    QString reason() const { return m_reason; }
    bool remountReadOnly();

private:
    QByteArray m_folder;
    QByteArray m_options;
    bool m_mounted = false;
    QString m_reason;
};

// An ext4 file system in a small image file, loop-mounted on a folder for the life of the
// object (root only; ok() false with reason() otherwise, so that the test can skip). It has
// what tmpfs lacks: immutable files (setImmutable).
class Ext4Mount {
public:
    Ext4Mount(const QString& folder, const QString& imageFile, int megabytes);
    ~Ext4Mount();
    Ext4Mount(const Ext4Mount&) = delete;
    Ext4Mount& operator=(const Ext4Mount&) = delete;
    bool ok() const { return m_mounted; }
    QString reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_image;
    bool m_mounted = false;
    QString m_reason;
};

// Sets or clears the file's immutable flag (chattr +i / -i); false when the file system or the
// process's rights do not allow it.
bool setImmutable(const QByteArray& path, bool immutable);

} // namespace fstest
