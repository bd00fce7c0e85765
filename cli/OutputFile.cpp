#include "OutputFile.h"

#include "platform/foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OutputFile {

namespace {

AtomicFile::Existing existingFor(bool force)
{
    return force ? AtomicFile::Existing::Replace : AtomicFile::Existing::Keep;
}

QString existsText(const QString& path)
{
    return QStringLiteral("%1 exists (use --force to replace it)").arg(path);
}

} // namespace

QString checkFree(const QString& path, bool force)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    if (!force && (info.exists() || info.isSymLink()))
        return existsText(path);
    return {};
}

QString makeTemporaryBeside(const QString& finalPath, QString* error)
{
    const QFileInfo info(finalPath);
    if (!info.dir().exists()) {
        if (error)
            *error = QStringLiteral("cannot write in %1: no such folder").arg(info.dir().path());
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
    QFile::remove(temporaryPath);   // commit keeps it when the name was taken
    if (error)
        *error = alreadyExists ? existsText(finalPath) : QStringLiteral("cannot write %1: %2").arg(finalPath, reason);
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
        *error = alreadyExists ? existsText(finalPath) : QStringLiteral("cannot write %1: %2").arg(finalPath, reason);
    return false;
}

} // namespace OutputFile
