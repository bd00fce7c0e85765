/*
 * Saves an image as one queued library job: the access decision comes first, then encoding,
 * writing a new file and adding it to the library. A failure travels as text, and the final
 * string, empty on success, goes to the completion. Nothing is encoded or written when access is
 * refused.
 */
#include "UIImageWriteToSavedPhotosAlbum.h"

#include "LibraryFiles.h"
#include "LibraryJobs.h"
#include "PhotoAuthorization.h"
#include "PhotoLibraryCore.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/PixelFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

constexpr double kSaveQuality = 0.95;

// True when some pixel of `pixels` is not fully opaque.
bool hasTransparentPixel(const QImage& pixels)
{
    if (!pixels.hasAlphaChannel())
        return false;
    // One fixed 32-bit layout lets the rows below be read as QRgb, whatever format the pixels came
    // in.
    const QImage argb = convertedOnThisThread(pixels, QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

struct EncodedPhoto {
    QByteArray data;
    QString extension;
};

// The photo as it is seen: an image made from JPEG data as those very bytes; an image with
// transparency as PNG, which keeps it; any other image as JPEG at kSaveQuality.
EncodedPhoto encodedPhotoOf(const UIImagePtr& image)
{
    const QByteArray source = image->sourceData();
    // The bytes themselves are probed, and JPEG data is passed through, so saving adds no second
    // lossy compression. Other source data is encoded again from its pixels.
    if (!source.isEmpty() && ImageDecoding::probeData(source).format == ImageDecoding::Format::JPEG)
        return {source, QStringLiteral(".jpg")};
    const QImage pixels = image->qImage();
    if (pixels.isNull())
        return {};
    const UIImagePtr decoded = UIImage::imageWithQImage(pixels, image->scale());
    if (hasTransparentPixel(pixels))
        return {UIImagePNGRepresentation(decoded), QStringLiteral(".png")};
    return {UIImageJPEGRepresentation(decoded, kSaveQuality), QStringLiteral(".jpg")};
}

// Saves the image; empty on success, else the reason.
QString save(const UIImagePtr& image)
{
    if (!image || image->isEmpty())
        return QStringLiteral("There is no image to save.");
    const auto core = PhotoLibraryCore::shared();
    if (!core)
        return QStringLiteral("The photo library cannot be opened.");
    const EncodedPhoto photo = encodedPhotoOf(image);
    if (photo.data.isEmpty())
        return QStringLiteral("The image cannot be encoded.");
    // One clock reading serves both the file name and the creation date, so the two agree; a save
    // at 14:07:09 gets a base name ending in _140709.
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = QDir(core->config().root).filePath(QStringLiteral("Tessarin"));
    const QString baseName = QStringLiteral("IMG_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString error;
    const std::optional<QString> path = LibraryFiles::writeNewFile(folder, baseName, photo.extension, photo.data, &error);
    if (!path)
        return error;
    if (!core->addFile(*path, &error, now.toMSecsSinceEpoch())) {
        // The file has to exist before addFile() is given its path, so a refusal must take it away
        // again, or a photo reported as not saved would stay in the folder.
        QFile::remove(*path);
        return error;
    }
    return {};
}

} // namespace

void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, UIImageSaveCompletion completion)
{
    // Captured by value, because the job may run after this function has returned.
    LibraryJobs::submit([image, completion = std::move(completion)](LibraryJobs::Done done) {
        PhotoAuthorization::whenDecided([image, completion, done](bool granted) {
            // A write under way is finished (it is short); quitting waits for it.
            RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Saving to the photo library"),
                                                             .askBeforeQuit = true,
                                                             .whenQuitting = RunningJobs::WhenQuitting::Finish});
            const QString error = granted ? save(image) : QStringLiteral("Access to the photo library has not been granted.");
            if (!error.isEmpty())
                Console::log(QStringLiteral("Photo library: saving a photo failed: ") + error);
            if (completion)
                completion(image, error);
            // The job ends after the completion has run, so quitting waits for the callback too.
            job->end();
            done();
        });
    });
}
