/*
 * Writes new files under names that are still free, and moves files into a freedesktop Trash.
 * Writing and copying share one route: openPart makes the folder and the part file, the bytes go
 * in, and commitUnique gives the finished part its final name. moveToTrash takes the opposite
 * order, claiming a name with the info file before it moves the file itself. In both, a name in
 * use leads to the next number, up to kMaxAttempts.
 */
#include "LibraryFiles.h"

#include "platform/foundation/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Bounds both searches for a free name, so a folder full of numbered names ends in an error
// instead of an endless loop.
constexpr int kMaxAttempts = 100000;

// Number 1 stands for the plain name, so the first numbered one is 2: "photo" and ".jpg" give
// photo.jpg, then photo_2.jpg, or photo.2.jpg with a dot as separator.
QString numbered(const QString& baseName, const QString& extension, int n, QChar separator)
{
    return n == 1 ? baseName + extension : QStringLiteral("%1%2%3%4").arg(baseName).arg(separator).arg(n).arg(extension);
}

// Moves the written part file to the first free name of `baseName`, _2, _3, ... + `extension`;
// never replaces a file. The part file is gone afterwards either way.
std::optional<QString> commitUnique(AtomicFile::PartFile& part, const QString& folder, const QString& baseName,
                                    const QString& extension, QString* error)
{
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString path = QDir(folder).filePath(numbered(baseName, extension, n, QLatin1Char('_')));
        // exists() follows links and says no for a link whose target is gone, so isSymLink() is
        // needed to see that such a name is in use too.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        part.setFinalPath(path);
        bool taken = false;
        if (part.commit(AtomicFile::Existing::Keep, error, &taken))
            return path;
        // `taken` tells a name lost to someone else after the check above from a real failure.
        // Only the first goes on to the next number; another name would not help with the second.
        if (!taken)
            return std::nullopt;   // someone else took the name in between: try the next
    }
    if (error)
        *error = QStringLiteral("no free file name for %1 in %2").arg(baseName, folder);
    return std::nullopt;
}

// A part file for a new file in `folder` (created if missing).
bool openPart(AtomicFile::PartFile& part, const QString& folder, QString* error)
{
    // mkpath also succeeds when the folder is already there. It has to run before open, which
    // creates the part file.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    return part.open(error);
}

void splitName(const QString& fileName, QString* base, QString* extension)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0), so ".hidden" is all base name. Otherwise the
    // last dot decides and stays with the extension: "a.tar.gz" gives "a.tar" and ".gz".
    if (dot <= 0) {
        *base = fileName;
        extension->clear();
    } else {
        *base = fileName.left(dot);
        *extension = fileName.mid(dot);
    }
}

} // namespace

namespace LibraryFiles {

std::optional<QString> writeNewFile(const QString& folder, const QString& baseName, const QString& extension,
                                    const QByteArray& data, QString* error)
{
    AtomicFile::PartFile part(QDir(folder).filePath(baseName + extension));
    if (!openPart(part, folder, error) || !part.write(data, error))
        return std::nullopt;
    return commitUnique(part, folder, baseName, extension, error);
}

std::optional<QString> copyAsNewFile(const QString& source, const QString& folder, QString* error)
{
    QFile in(source);
    // The source is opened before anything is created, so an unreadable one leaves no new folder
    // or part file.
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return std::nullopt;
    }
    QString base, extension;
    splitName(QFileInfo(source).fileName(), &base, &extension);
    AtomicFile::PartFile part(QDir(folder).filePath(base + extension));
    if (!openPart(part, folder, error))
        return std::nullopt;
    QByteArray chunk;
    // Copies 1 MiB at a time, so a large video is not held in memory whole.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (!part.write(chunk, error))
            return std::nullopt;
    // read() returns an empty array at the end of the file and on an error alike. Without this
    // check a copy cut short by a read error would be committed as complete.
    if (in.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return std::nullopt;
    }
    return commitUnique(part, folder, base, extension, error);
}

std::optional<QString> moveToTrash(const QString& path, const QString& trashDir, QString* error)
{
    const QFileInfo source(path);
    if (!source.exists()) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(path);
        return std::nullopt;
    }
    const QString filesDir = QDir(trashDir).filePath(QStringLiteral("files"));
    const QString infoDir = QDir(trashDir).filePath(QStringLiteral("info"));
    if (!QDir().mkpath(filesDir) || !QDir().mkpath(infoDir)) {
        if (error)
            *error = QStringLiteral("cannot create the trash folders in %1").arg(trashDir);
        return std::nullopt;
    }
    QString base, extension;
    splitName(source.fileName(), &base, &extension);
    // Built before the move, while the path still names the original place. Slashes are kept out
    // of the encoding, so "/a b/c.jpg" becomes "/a%20b/c.jpg".
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(source.absoluteFilePath(), "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString name = numbered(base, extension, n, QLatin1Char('.'));
        const QString target = QDir(filesDir).filePath(name);
        // The info file is created first and exclusively: it reserves the name.
        QFile infoFile(QDir(infoDir).filePath(name + QStringLiteral(".trashinfo")));
        if (!infoFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        // files/ can hold a file that has no info file, so a name just reserved may still be in
        // use. The reservation is then withdrawn before the next number is tried.
        if (QFileInfo::exists(target)) {
            infoFile.close();
            infoFile.remove();
            continue;
        }
        // QFile buffers its writes, so flush() is what brings out a full disk here, while the
        // photo is still in its old place.
        if (infoFile.write(info) != info.size() || !infoFile.flush()) {
            if (error)
                *error = QStringLiteral("cannot write %1: %2").arg(infoFile.fileName(), infoFile.errorString());
            infoFile.close();
            infoFile.remove();
            return std::nullopt;
        }
        infoFile.close();
        // Renames within a file system, copies and removes across them.
        QFile file(path);
        if (!file.rename(target)) {
            if (error)
                *error = QStringLiteral("cannot move %1 to the trash: %2").arg(path, file.errorString());
            // The file did not reach the Trash, so its info file must go as well, or it would
            // describe an entry that is not there and keep the name reserved.
            infoFile.remove();
            return std::nullopt;
        }
        return target;
    }
    if (error)
        *error = QStringLiteral("no free name in the trash for %1").arg(source.fileName());
    return std::nullopt;
}

} // namespace LibraryFiles
