#include "OutputFile.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NSFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/stat.h>
#include <unistd.h>

namespace OutputFile {

namespace {

AtomicFile::Existing existingFor(bool force)
{
    return force ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep;
}

QString existsText(const QString& path)
{
    return QStringLiteral("%1 exists (use --force to replace it)").arg(FilePath::displayText(path));
}

// The platform's reasons say what failed where ("cannot write OUT: No space left on device",
// "cannot create a file in DIR: ..."); one that names the part file names the final file
// instead.
QString plainReason(QString reason, const QString& partPath, const QString& finalPath)
{
    if (!partPath.isEmpty())
        reason.replace(partPath, finalPath);
    return reason;
}

// Our part-file names exactly: the marker and a lowercase random tail, after "." NAME (the
// older form) or alone (the short form), with the final name's extension again for the
// transcoder's part files. A person's "holiday.tessarin-part-2.jpg" is not one.
bool isOwnPartName(const QString& name)
{
    static const QRegularExpression form(QStringLiteral("^(\\..+)?%1[0-9a-z]{1,16}(\\.[A-Za-z0-9]{1,16})?$")
                                             .arg(QRegularExpression::escape(QLatin1String(AtomicFile::kPartMarker))));
    return form.match(name).hasMatch();
}

} // namespace

bool isStalePart(const QString& name, const QString& folder, std::int64_t olderThanNs)
{
    if (!isOwnPartName(name))
        return false;
    struct stat info {};
    if (::lstat(FilePath::toBytes(QDir(folder).filePath(name)).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec < olderThanNs;
}

int removeStaleParts(const QString& folder, std::int64_t olderThanNs)
{
    int removed = 0;
    const QStringList names = NSFileManager::contentsOfDirectoryAtPath(folder);
    for (const QString& name : names)
        if (isStalePart(name, folder, olderThanNs) && NSFileManager::removeItemAtPath(QDir(folder).filePath(name)))
            ++removed;
    return removed;
}

bool copyFileTimes(const QString& from, const QString& to)
{
    struct stat info {};
    if (::stat(FilePath::toBytes(from).constData(), &info) != 0)
        return false;
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return ::utimensat(AT_FDCWD, FilePath::toBytes(to).constData(), times, 0) == 0;
}

QString checkFree(const QString& path, bool force)
{
    const QByteArray bytes = FilePath::toBytes(path);
    struct stat info {};
    if (::stat(bytes.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is a folder").arg(FilePath::displayText(path));
    if (!force && ::lstat(bytes.constData(), &info) == 0)
        return existsText(path);
    return {};
}

QString makeTemporaryBeside(const QString& finalPath, QString* error)
{
    const QFileInfo info(finalPath);   // names only: nothing here touches the file system
    struct stat folder {};
    if (::stat(FilePath::toBytes(info.dir().path()).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        if (error)
            *error = QStringLiteral("cannot write in %1: no such folder").arg(FilePath::displayText(info.dir().path()));
        return {};
    }
    const QString suffix = info.suffix();
    return AtomicFile::partPathFor(finalPath) + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

bool moveIntoPlace(const QString& temporaryPath, const QString& finalPath, bool force, QString* error)
{
    QString reason;
    bool alreadyExists = false;
    if (AtomicFile::commit(temporaryPath, finalPath, existingFor(force), &reason, &alreadyExists))
        return true;
    ::unlink(FilePath::toBytes(temporaryPath).constData());   // commit keeps it when the name was taken
    if (error)
        *error = alreadyExists ? existsText(finalPath) : plainReason(reason, temporaryPath, finalPath);
    return false;
}

bool write(const QString& finalPath, const QByteArray& bytes, bool force, QString* error)
{
    AtomicFile::PartFile part(finalPath);
    QString reason;
    bool alreadyExists = false;
    if (part.open(&reason) && part.write(bytes, &reason) && part.commit(existingFor(force), &reason, &alreadyExists))
        return true;
    // The part file goes with `part` (it was not committed).
    if (error)
        *error = alreadyExists ? existsText(finalPath) : plainReason(reason, part.partPath(), finalPath);
    return false;
}

} // namespace OutputFile
