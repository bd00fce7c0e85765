/*
 * Builds a BatchCommand engine for each photo command and hands it to runBatch. The engine's
 * prepare probes the photo's header and fills in the planned extension and size, refuseOutputName
 * turns down names whose suffix doesn't match what the command can encode, and make reads and
 * encodes the photo and passes the bytes to finish. The item carries state between these steps:
 * resizing draws at the size that prepare stored in it. The callbacks hold the request by
 * reference, so it has to outlive the run.
 */
#include "PhotoCommands.h"

#include "cli/BatchCommand.h"
#include "cli/InputFiles.h"
#include "cli/Metadata.h"
#include "cli/OutputFile.h"
#include "cli/ResizeTarget.h"
#include "photo/ResizeArithmetic.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/PhotoExif.h"
#include "platform/graphics/PhotoRecompression.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/MediaProbe.h"

#include <QFileInfo>

namespace PhotoCommands {

namespace {

// True when every pixel of `image` is fully opaque.
bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    // One known 32-bit layout lets the loop read each row as QRgb, whatever format the image came
    // in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isJpegName(const QString& path)
{
    return suffixOf(path) == QLatin1String("jpg") || suffixOf(path) == QLatin1String("jpeg");
}

QString problemText(ResizeArithmetic::TargetProblem problem, QSize target)
{
    return QStringLiteral("the new size %1 × %2 cannot be made: %3")
        .arg(target.width()).arg(target.height()).arg(ResizeArithmetic::problemMessage(problem));
}

// The last steps every photo result shares: the metadata asked for, --skip-larger, the write.
void finish(const Cli::Request& request, Batch::Item& item, QByteArray result, const QByteArray& source)
{
    if (result.isEmpty()) {
        item.fail(QStringLiteral("cannot be encoded (the photo's data is damaged)"));
        return;
    }
    // The EXIF goes in before the size check below, so --skip-larger compares the bytes that would
    // really be written. A PNG result gets no EXIF block.
    if (request.keepMetadata && isJpegName(item.output))
        result = Metadata::jpegWithExif(result, Metadata::uprightExif(ImageDecoding::exifData(source)));
    // An equal size counts as not smaller: a 5000-byte result from a 5000-byte source is not
    // written.
    if (request.skipLarger && result.size() >= source.size()) {
        item.status = Batch::Status::Kept;
        item.reason = QStringLiteral("the result (%1 bytes) was not smaller than the original; nothing written").arg(result.size());
        return;
    }
    QString error;
    // An in-place run has to replace an existing file, so it counts as forced here.
    if (!OutputFile::write(item.output, result, request.force || request.inPlace, &error)) {
        item.fail(error);
        return;
    }
    if (request.keepMetadata)
        OutputFile::copyFileTimes(item.input, item.output);
    item.status = Batch::Status::Done;
    item.bytesAfter = result.size();
}

BatchCommand::Engine photoEngine()
{
    BatchCommand::Engine engine;
    engine.accepts = [](const QString& name) { return mediaKindForFileName(name) == MediaKind::Photo; };
    // Items are made on worker threads, so make must change only its own item and otherwise just
    // read shared data.
    engine.parallel = true;
    return engine;
}

// Why a result cannot have the name it was given: the command writes `format` into files
// named `suffixes` only.
QString nameRefusal(const Cli::Request& request, const QString& format, const QString& suffixes)
{
    // In place the name can't be chosen, so the text says why the file was left alone instead of
    // asking for another name.
    return request.inPlace ? QStringLiteral("not replaced: %1 writes %2, and replaces only files named %3").arg(commandName(request.command), format, suffixes)
                           : QStringLiteral("%1 writes %2: name the result %3").arg(commandName(request.command), format, suffixes);
}

} // namespace

int compressPhotos(const Cli::Request& request, Terminal& terminal, std::int64_t startNs)
{
    BatchCommand::Engine engine = photoEngine();
    engine.prepare = [](Batch::Item& item) {
        QString error;
        const ImageDecoding::Info info = InputFiles::probePhoto(item.input, &error);
        if (!info.isValid())
            return item.fail(error);
        item.extension = QStringLiteral("jpg");
        item.size = info.uprightSize();
    };
    engine.refuseOutputName = [&request](const Batch::Item& item) {
        return isJpegName(item.output) ? QString() : nameRefusal(request, QStringLiteral("JPEG"), QStringLiteral(".jpg or .jpeg"));
    };
    engine.make = [&request](Batch::Item& item) {
        QString error;
        QByteArray source;
        const UIImagePtr photo = InputFiles::readPhoto(item.input, &error, &source);
        if (!photo)
            return item.fail(error);
        // The photo stays encoded until it is drawn, so damage may show only here, as empty data
        // that finish reports as a failure.
        finish(request, item, PhotoRecompression::jpegData(photo, request.photoQuality()), source);
    };
    return BatchCommand::runBatch(request, terminal, engine, startNs);
}

int resizePhoto(const Cli::Request& request, Terminal& terminal, std::int64_t startNs)
{
    BatchCommand::Engine engine = photoEngine();
    engine.prepare = [&request](Batch::Item& item) {
        QString error;
        const ImageDecoding::Info info = InputFiles::probePhoto(item.input, &error);
        if (!info.isValid())
            return item.fail(error);
        // Works from the upright size, so width and height mean the sides as seen: a photo stored
        // as 4000 × 3000 with a quarter turn counts as 3000 × 4000, and width 1500 gives height
        // 2000.
        const QSize target = resizeTarget(info.uprightSize(), request.width, request.height);
        if (const auto problem = ResizeArithmetic::checkTarget(QSizeF(target)); problem != ResizeArithmetic::TargetProblem::None)
            return item.fail(problemText(problem, target));
        // PNG stays PNG; JPEG, WebP and HEIC inputs ask for jpg.
        item.extension = info.format == ImageDecoding::Format::PNG ? QStringLiteral("png") : QStringLiteral("jpg");
        item.size = target;
    };
    engine.refuseOutputName = [&request](const Batch::Item& item) {
        return isJpegName(item.output) || suffixOf(item.output) == QLatin1String("png")
            ? QString()
            : nameRefusal(request, QStringLiteral("PNG or JPEG"), QStringLiteral(".png, .jpg or .jpeg"));
    };
    engine.make = [&request](Batch::Item& item) {
        QString error;
        QByteArray source;
        const UIImagePtr photo = InputFiles::readPhoto(item.input, &error, &source);
        if (!photo)
            return item.fail(error);
        // The resize tool's drawing: a transparent context of the new size at one pixel a point.
        UIGraphicsBeginImageContextWithOptions(QSizeF(item.size), false, 1.0);
        photo->drawInRect(QRectF(QPointF(0, 0), QSizeF(item.size)));
        // The image has to be taken while the context is still current, and the context is ended
        // before the null check so that a failed photo leaves none open.
        UIImagePtr resized = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        const QImage pixels = resized ? resized->qImage() : QImage();
        if (pixels.isNull())
            return item.fail(QStringLiteral("cannot be decoded (the photo's data is damaged)"));
        // The transparent context can give the result an alpha channel even for an opaque photo;
        // when no pixel uses it, RGB32 drops it before encoding.
        if (isOpaque(pixels))
            resized = UIImage::imageWithQImage(pixels.convertToFormat(QImage::Format_RGB32));
        // The output's name picks the encoder, not the source's format: a JPEG written to a .png
        // name becomes a PNG.
        const bool png = suffixOf(item.output) == QLatin1String("png");
        finish(request, item, png ? UIImagePNGRepresentation(resized) : UIImageJPEGRepresentation(resized, request.photoQuality()), source);
    };
    return BatchCommand::runBatch(request, terminal, engine, startNs);
}

} // namespace PhotoCommands
