#include "LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMaxAttempts = 100000;

QString numbered(const QString& baseName, const QString& extension, int n, QChar separator)
{
    return n == 1 ? baseName + extension : QStringLiteral("%1%2%3%4").arg(baseName).arg(separator).arg(n).arg(extension);
}

// Opens a file that did not exist before (O_EXCL), trying _2, _3, ... after `baseName`.
std::optional<QString> createUnique(QFile& file, const QString& folder, const QString& baseName, const QString& extension, QString* error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return std::nullopt;
    }
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString path = QDir(folder).filePath(numbered(baseName, extension, n, QLatin1Char('_')));
        if (QFileInfo::exists(path))
            continue;
        file.setFileName(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (QFileInfo::exists(path))
            continue;   // someone else took it in between
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (error)
        *error = QStringLiteral("no free file name for %1 in %2").arg(baseName, folder);
    return std::nullopt;
}

void splitName(const QString& fileName, QString* base, QString* extension)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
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
    QFile file;
    std::optional<QString> path = createUnique(file, folder, baseName, extension, error);
    if (!path)
        return std::nullopt;
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(*path, file.errorString());
        file.close();
        file.remove();
        return std::nullopt;
    }
    file.close();
    return path;
}

std::optional<QString> copyAsNewFile(const QString& source, const QString& folder, QString* error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(source, in.errorString());
        return std::nullopt;
    }
    QString base, extension;
    splitName(QFileInfo(source).fileName(), &base, &extension);
    QFile out;
    std::optional<QString> path = createUnique(out, folder, base, extension, error);
    if (!path)
        return std::nullopt;
    QByteArray chunk;
    bool ok = true;
    while (ok && !(chunk = in.read(1 << 20)).isEmpty())
        ok = out.write(chunk) == chunk.size();
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    if (!ok) {
        if (error)
            *error = QStringLiteral("cannot copy %1 to %2: %3").arg(source, *path, in.error() != QFileDevice::NoError ? in.errorString() : out.errorString());
        out.close();
        out.remove();
        return std::nullopt;
    }
    out.close();
    return path;
}

} // namespace LibraryFiles
