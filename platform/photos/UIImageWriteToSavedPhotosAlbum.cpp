#include "UIImageWriteToSavedPhotosAlbum.h"

#include "LibraryFiles.h"
#include "LibraryJobs.h"
#include "PhotoAuthorization.h"
#include "PhotoLibraryCore.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/ImageIO.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

constexpr double kSaveQuality = 0.95;

QByteArray jpegDataOf(const UIImagePtr& image)
{
    const QByteArray source = image->sourceData();
    if (!source.isEmpty() && ImageDecoding::probeData(source).format == ImageDecoding::Format::JPEG)
        return source;
    return UIImageJPEGRepresentation(image, kSaveQuality);
}

// Saves the image; empty on success, else the reason.
QString save(const UIImagePtr& image)
{
    if (!image || image->isEmpty())
        return QStringLiteral("There is no image to save.");
    const auto core = PhotoLibraryCore::shared();
    if (!core)
        return QStringLiteral("The photo library cannot be opened.");
    const QByteArray data = jpegDataOf(image);
    if (data.isEmpty())
        return QStringLiteral("The image cannot be encoded as JPEG.");
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = QDir(core->config().root).filePath(QStringLiteral("Tessarin"));
    const QString baseName = QStringLiteral("IMG_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString error;
    const std::optional<QString> path = LibraryFiles::writeNewFile(folder, baseName, QStringLiteral(".jpg"), data, &error);
    if (!path)
        return error;
    if (!core->addFile(*path, &error, now.toMSecsSinceEpoch())) {
        QFile::remove(*path);
        return error;
    }
    return {};
}

} // namespace

void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, UIImageSaveCompletion completion)
{
    LibraryJobs::submit([image, completion = std::move(completion)](LibraryJobs::Done done) {
        PhotoAuthorization::whenDecided([image, completion, done](bool granted) {
            const QString error = granted ? save(image) : QStringLiteral("Access to the photo library has not been granted.");
            if (!error.isEmpty())
                Console::log(QStringLiteral("Photo library: saving a photo failed: ") + error);
            if (completion)
                completion(image, error);
            done();
        });
    });
}
