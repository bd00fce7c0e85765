#include "PhotoCommands.h"

#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "cli/ResizeTarget.h"
#include "photo/ResizeArithmetic.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace PhotoCommands {

namespace {

// True when every pixel of `image` is fully opaque.
bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

// Compresses one photo; empty on success, else the reason.
QString compressOne(const QString& input, const QString& output, double quality, bool force)
{
    QString error;
    const UIImagePtr photo = InputFiles::readPhoto(input, &error);
    if (!photo)
        return error;
    if (const QString busy = OutputFile::checkFree(output, force); !busy.isEmpty())
        return busy;
    const QByteArray jpeg = UIImageJPEGRepresentation(photo, quality);
    if (jpeg.isEmpty())
        return QStringLiteral("cannot be decoded (the photo's data is damaged)");
    if (!OutputFile::write(output, jpeg, force, &error))
        return error;
    return {};
}

QString problemText(ResizeArithmetic::TargetProblem problem, QSize target)
{
    switch (problem) {
    case ResizeArithmetic::TargetProblem::ZeroSide:
        return QStringLiteral("the new size %1 × %2 has no pixels").arg(target.width()).arg(target.height());
    case ResizeArithmetic::TargetProblem::SideTooLarge:
        return QStringLiteral("the new size %1 × %2 has a side above %3 pixels")
            .arg(target.width()).arg(target.height()).arg(ResizeArithmetic::kMaxTargetSide);
    case ResizeArithmetic::TargetProblem::TooManyPixels:
        return QStringLiteral("the new size %1 × %2 has too many pixels").arg(target.width()).arg(target.height());
    case ResizeArithmetic::TargetProblem::None:
        break;
    }
    return {};
}

} // namespace

QString compressedPath(const QString& folder, const QString& input)
{
    return QDir(folder).filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".jpg"));
}

int compressPhotos(const Cli::Request& request, Terminal& terminal)
{
    const QFileInfo folder(request.output);
    if (folder.exists() && !folder.isDir()) {
        terminal.fileFailed(request.output, QStringLiteral("is not a folder"));
        return 2;
    }
    if (!QDir().mkpath(request.output)) {
        terminal.fileFailed(request.output, QStringLiteral("cannot make this folder"));
        return 1;
    }

    // Each output name is taken once: a second photo of the same name fails instead of
    // replacing the first one's result.
    const int count = int(request.inputs.size());
    std::vector<QString> outputs(static_cast<std::size_t>(count));
    std::vector<QString> errors(static_cast<std::size_t>(count));
    QHash<QString, QString> claimedBy;
    for (int i = 0; i < count; ++i) {
        const QString& input = request.inputs[i];
        outputs[std::size_t(i)] = compressedPath(request.output, input);
        const QString key = QFileInfo(outputs[std::size_t(i)]).absoluteFilePath();
        if (claimedBy.contains(key))
            errors[std::size_t(i)] = QStringLiteral("would write %1 as %2 does; rename one of them").arg(outputs[std::size_t(i)], claimedBy[key]);
        else
            claimedBy.insert(key, input);
    }

    terminal.setTotal(count);
    std::atomic<int> next {0};
    std::atomic<int> failed {0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            QString& error = errors[std::size_t(i)];
            if (Interrupt::requested())
                error = QStringLiteral("not done (interrupted)");
            else if (error.isEmpty())
                error = compressOne(request.inputs[i], outputs[std::size_t(i)], request.quality, request.force);
            if (!error.isEmpty()) {
                ++failed;
                terminal.fileFailed(request.inputs[i], error);
            }
            terminal.fileDone();
        }
    };
    const int jobs = std::clamp(request.jobs > 0 ? request.jobs : int(std::max(1u, std::thread::hardware_concurrency())), 1, std::max(1, count));
    {
        std::vector<std::jthread> workers;
        for (int j = 1; j < jobs; ++j)
            workers.emplace_back(work);
        work();
    }
    terminal.finish();
    if (!request.quiet && terminal.showsProgress())
        terminal.line(QStringLiteral("%1 of %2 photos compressed into %3").arg(count - failed).arg(count).arg(request.output));
    return failed > 0 ? 1 : 0;
}

int resizePhoto(const Cli::Request& request, Terminal& terminal)
{
    const QString& input = request.inputs.front();
    const QString suffix = QFileInfo(request.output).suffix().toLower();
    const bool png = suffix == QLatin1String("png");
    if (!png && suffix != QLatin1String("jpg") && suffix != QLatin1String("jpeg")) {
        terminal.fileFailed(request.output, QStringLiteral("the output must end in .png, .jpg or .jpeg"));
        return 2;
    }
    QString error;
    const UIImagePtr photo = InputFiles::readPhoto(input, &error);
    if (!photo) {
        terminal.fileFailed(input, error);
        return 1;
    }
    if (error = OutputFile::checkFree(request.output, request.force); !error.isEmpty()) {
        terminal.fileFailed(input, error);
        return 1;
    }
    const QSize target = resizeTarget(photo->pixelSize(), request.width, request.height);
    if (const auto problem = ResizeArithmetic::checkTarget(QSizeF(target)); problem != ResizeArithmetic::TargetProblem::None) {
        terminal.fileFailed(input, problemText(problem, target));
        return 1;
    }

    // The resize tool's drawing: a transparent context of the new size at one pixel a point.
    UIGraphicsBeginImageContextWithOptions(QSizeF(target), false, 1.0);
    photo->drawInRect(QRectF(QPointF(0, 0), QSizeF(target)));
    UIImagePtr resized = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    QImage pixels = resized ? resized->qImage() : QImage();
    if (pixels.isNull()) {
        terminal.fileFailed(input, QStringLiteral("cannot be decoded (the photo's data is damaged)"));
        return 1;
    }
    if (isOpaque(pixels))
        resized = UIImage::imageWithQImage(pixels.convertToFormat(QImage::Format_RGB32));

    const QByteArray bytes = png ? UIImagePNGRepresentation(resized) : UIImageJPEGRepresentation(resized, kResizedJpegQuality);
    if (bytes.isEmpty()) {
        terminal.fileFailed(input, QStringLiteral("the resized photo cannot be encoded"));
        return 1;
    }
    if (!OutputFile::write(request.output, bytes, request.force, &error)) {
        terminal.fileFailed(input, error);
        return 1;
    }
    terminal.finish();
    return 0;
}

} // namespace PhotoCommands
