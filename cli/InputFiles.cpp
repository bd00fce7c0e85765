#include "InputFiles.h"

#include "platform/graphics/ImageIO.h"

#include <QFile>
#include <QFileInfo>

namespace InputFiles {

QString checkFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("is a folder, not a file");
    if (!info.isFile())
        return QStringLiteral("is not a regular file");
    if (!info.isReadable())
        return QStringLiteral("cannot be read (permission denied)");
    if (info.size() == 0)
        return QStringLiteral("is empty (0 bytes)");
    return {};
}

UIImagePtr readPhoto(const QString& path, QString* error)
{
    const QString problem = checkFile(path);
    if (!problem.isEmpty()) {
        *error = problem;
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // imageWithData refuses data that is not a whole image (a cut-off JPEG) and keeps the bytes,
    // so the photo is decoded straight from memory when it is drawn or encoded.
    UIImagePtr image = UIImage::imageWithData(bytes);
    if (image)
        return image;
    QString reason;
    const ImageDecoding::Info info = ImageDecoding::probeData(bytes, &reason);
    if (info.format == ImageDecoding::Format::Unknown)
        *error = QStringLiteral("is not a photo Tessarin reads (JPEG, PNG, WebP or HEIC)");
    else if (!ImageDecoding::verifyData(bytes, &reason))
        *error = QStringLiteral("is a damaged %1 file: %2").arg(ImageDecoding::formatName(info.format), reason);
    else
        *error = QStringLiteral("cannot be read as %1: %2").arg(ImageDecoding::formatName(info.format), reason);
    return nullptr;
}

} // namespace InputFiles
