/*
 * Makes the pictures and videos the duplicate tests scan, so that no media files need to be kept.
 * Pictures are drawn from a seed with shapes and grain; near copies and look-alikes are derived
 * from such a picture. The two library writers share the drawing and JPEG encoding out among
 * threads and return how many files were written. The video writers build argument lists, using
 * drawn pictures as stills where they need scenes, and all end in one call that runs the ffmpeg
 * program, which must be on the PATH.
 */
#include "DuplicateMedia.h"

#include "platform/graphics/UIImage.h"

#include <QColor>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace DuplicateMedia {

namespace {

// Saturation and value start at 60 of 255, which keeps the colours away from plain grey and black.
QColor randomColour(std::mt19937& random)
{
    std::uniform_int_distribution<int> hue(0, 359), saturation(60, 255), value(60, 255);
    return QColor::fromHsv(hue(random), saturation(random), value(random));
}

// One offset is added to all three channels of a pixel, so the grain changes brightness rather
// than colour. Clamping stops wrap-around: 253 + 6 becomes 255. The image must have 32-bit pixels,
// as its lines are read as QRgb.
void addGrain(QImage& image, std::mt19937& random)
{
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = noise(random);
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255), std::clamp(qBlue(p) + n, 0, 255));
        }
    }
}

} // namespace

// Everything comes from one generator in a fixed sequence, so adding, removing or moving a draw
// changes the pictures of existing seeds.
QImage drawPhoto(std::uint32_t seed, QSize size)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient backdrop(QPointF(unit(random) * size.width(), 0), QPointF(unit(random) * size.width(), size.height()));
    backdrop.setColorAt(0, randomColour(random));
    backdrop.setColorAt(1, randomColour(random));
    painter.fillRect(image.rect(), backdrop);
    painter.setPen(Qt::NoPen);
    // 6 to 10 shapes.
    const int shapes = 6 + int(random() % 5);
    for (int i = 0; i < shapes; ++i) {
        painter.setBrush(randomColour(random));
        const double w = (0.1 + 0.35 * unit(random)) * size.width();
        const double h = (0.1 + 0.35 * unit(random)) * size.height();
        // Each side of the box is 10 to 45 per cent of the picture's, and the corner is picked
        // from the room left over, so a shape never runs off the edge.
        const QRectF box(unit(random) * (size.width() - w), unit(random) * (size.height() - h), w, h);
        switch (random() % 3) {
        case 0:
            painter.drawEllipse(box);
            break;
        case 1:
            painter.drawRect(box);
            break;
        default: {
            QPainterPath triangle;
            triangle.moveTo(box.left() + unit(random) * w, box.top());
            triangle.lineTo(box.bottomRight());
            triangle.lineTo(box.bottomLeft());
            triangle.closeSubpath();
            painter.drawPath(triangle);
        }
        }
    }
    // The painter must let go of the image before the grain is written straight into its lines.
    painter.end();
    addGrain(image, random);
    return image;
}

QImage nearDuplicate(const QImage& photo, Copy copy)
{
    switch (copy) {
    case Copy::Smaller:
        return photo.scaled(photo.size() * 3 / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    case Copy::CroppedBrighter: {
        const int dx = photo.width() * 3 / 100;
        const int dy = photo.height() * 3 / 100;
        // Cuts 3 per cent off every side, in whole pixels: 640 x 480 loses 19 and 14 a side and
        // leaves 602 x 452. The conversion guarantees the pixel layout the loop below relies on.
        QImage cropped = photo.copy(dx, dy, photo.width() - 2 * dx, photo.height() - 2 * dy).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < cropped.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cropped.scanLine(y));
            for (int x = 0; x < cropped.width(); ++x) {
                const QRgb p = line[x];
                // A tenth brighter, multiplied before dividing to keep whole-number precision, and
                // capped: 200 becomes 220, 240 would be 264 and becomes 255.
                line[x] = qRgb(std::min(255, qRed(p) * 11 / 10), std::min(255, qGreen(p) * 11 / 10), std::min(255, qBlue(p) * 11 / 10));
            }
        }
        return cropped;
    }
    }
    return photo;
}

// Members of a family share the whole base picture and differ by one small ellipse, 4 to 8 per
// cent of each side, and by a second layer of grain, so a pixel's noise can reach 12 either way.
QImage drawLookAlike(std::uint32_t family, std::uint32_t variant, QSize size)
{
    QImage image = drawPhoto(family, size);
    // Unsigned arithmetic wraps, which is well defined. Neighbouring variants get seeds far apart,
    // and adding the family gives the same variant another mark in another family.
    std::mt19937 random(variant * 2654435761u + family);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(randomColour(random));
    const double w = (0.04 + 0.04 * unit(random)) * size.width();
    const double h = (0.04 + 0.04 * unit(random)) * size.height();
    painter.drawEllipse(QRectF(unit(random) * (size.width() - w), unit(random) * (size.height() - h), w, h));
    painter.end();
    addGrain(image, random);
    return image;
}

int writeLookAlikeLibrary(const QString& folder, int count, int families, int threads)
{
    std::atomic<int> next {0};
    std::atomic<int> written {0};
    auto work = [&] {
        // Each thread claims the next index atomically, so no file is drawn twice, and stops when
        // its claim reaches `count`.
        for (int index = next++; index < count; index = next++) {
            // Families take turns: with 3 of them, index 7 is of family 5001 and becomes
            // LOOK_00008.JPG. The lower bound of 1 avoids a remainder by zero.
            const QImage image = drawLookAlike(std::uint32_t(5000 + index % std::max(1, families)), std::uint32_t(index));
            if (writeJpeg(image, QStringLiteral("%1/LOOK_%2.JPG").arg(folder).arg(index + 1, 5, 10, QLatin1Char('0'))))
                ++written;
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < std::max(1, threads); ++i)
        pool.emplace_back(work);
    // The threads use this function's locals by reference, so all must end before the count is
    // read and the function returns.
    for (std::thread& thread : pool)
        thread.join();
    return written;
}

bool writeJpeg(const QImage& image, const QString& path, double quality)
{
    const QByteArray bytes = UIImageJPEGRepresentation(UIImage::imageWithQImage(image), quality);
    QFile file(path);
    // The encoding is checked first, so a failed one creates no file; a short write counts as
    // failure.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int writePhotoLibrary(const QString& folder, int count, std::uint32_t firstSeed, int threads)
{
    std::atomic<int> next {0};
    std::atomic<int> written {0};
    auto work = [&] {
        for (int index = next++; index < count; index = next++) {
            // Every tenth photo is a copy of the one before it.
            const bool copy = index % 10 == 9;
            // A copy redraws its original from the same seed instead of waiting for the thread
            // that writes it: index 9 uses the seed of index 8, so IMG_00010.JPG is IMG_00009.JPG
            // at three quarters of its size.
            const QImage base = drawPhoto(firstSeed + std::uint32_t(copy ? index - 1 : index));
            const QImage image = copy ? nearDuplicate(base, Copy::Smaller) : base;
            if (writeJpeg(image, QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(index + 1, 5, 10, QLatin1Char('0'))))
                ++written;
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < std::max(1, threads); ++i)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();
    return written;
}

// Succeeds only if ffmpeg ends by itself within 60 seconds with code 0. -y overwrites an existing
// output without asking.
bool runFfmpeg(const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList {"-v", "error", "-y"} + arguments);
    const bool finished = process.waitForFinished(60000);
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // ffmpeg's own messages explain a failed run; errorString covers the case where it could not
    // be started and printed nothing.
    if (!ok && error)
        *error = QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return ok;
}

// `source` is a lavfi filter description, not a file. The yuv420p format used with x264 needs an
// even width and height.
bool writeClip(const QString& path, const QString& source, double seconds, QString* error)
{
    return runFfmpeg({"-f", "lavfi", "-i", source, "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast",
                      "-pix_fmt", "yuv420p", path},
                     error);
}

bool writeSlideshow(const QString& path, const QList<std::uint32_t>& scenes, double secondsEach, double blackSeconds,
                    QSize size, const QString& work, QString* error)
{
    QStringList arguments;
    QString filter;
    int inputs = 0;
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // The black lead takes input 0 and moves the scenes up by one, so the labels are numbered by
    // the running count and not by the scene's place in the list.
    if (blackSeconds > 0) {
        arguments << "-f" << "lavfi" << "-t" << QString::number(blackSeconds) << "-i" << QStringLiteral("color=black:s=%1:r=10").arg(sizeText);
        filter += QStringLiteral("[%1:v]").arg(inputs++);
    }
    for (std::uint32_t seed : scenes) {
        const QString still = QStringLiteral("%1/scene-%2-%3.png").arg(work).arg(seed).arg(sizeText);
        // Stills are reused from the work folder; the size is in the name because a still of
        // another size would not fit the concat.
        if (!QFile::exists(still) && !drawPhoto(seed, size).save(still)) {
            if (error)
                *error = QStringLiteral("cannot write ") + still;
            return false;
        }
        arguments << "-loop" << "1" << "-framerate" << "10" << "-t" << QString::number(secondsEach) << "-i" << still;
        filter += QStringLiteral("[%1:v]").arg(inputs++);
    }
    // Black and two scenes give [0:v][1:v][2:v]concat=n=3; n must equal the number of labels
    // before it.
    filter += QStringLiteral("concat=n=%1:v=1:a=0,fps=10,format=yuv420p[out]").arg(inputs);
    arguments << "-filter_complex" << filter << "-map" << "[out]" << "-c:v" << "libx264" << "-preset" << "ultrafast" << path;
    return runFfmpeg(arguments, error);
}

bool writeMovingClip(const QString& path, const QList<Stretch>& stretches, QSize size, const QString& work, QString* error, int fps)
{
    QStringList arguments;
    QString filter, joined;
    int inputs = 0;
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    // The still is larger than the frame to leave room to pan: a 320 x 240 clip uses 448 x 336.
    const QSize big = size * 1.4;
    for (const Stretch& stretch : stretches) {
        const QString seconds = QString::number(stretch.seconds);
        if (!stretch.colour.isEmpty()) {
            // A plain colour is made at the frame's size and goes to the concat directly, without
            // a crop.
            arguments << "-f" << "lavfi" << "-t" << seconds << "-i" << QStringLiteral("color=%1:s=%2:r=%3").arg(stretch.colour, sizeText).arg(fps);
            joined += QStringLiteral("[%1:v]").arg(inputs++);
            continue;
        }
        const QString still = QStringLiteral("%1/pan-%2-%3x%4.png").arg(work).arg(stretch.seed).arg(big.width()).arg(big.height());
        if (!QFile::exists(still) && !drawPhoto(stretch.seed, big).save(still)) {
            if (error)
                *error = QStringLiteral("cannot write ") + still;
            return false;
        }
        arguments << "-loop" << "1" << "-framerate" << QString::number(fps) << "-t" << seconds << "-i" << still;
        // The window slides from the top left corner at t = 0 to the bottom right at the stretch's
        // end; each input has its own clock, so t starts at 0 for each.
        filter += QStringLiteral("[%1:v]crop=%2:%3:x='(iw-ow)*t/%4':y='(ih-oh)*t/%4'[s%1];")
                      .arg(inputs).arg(size.width()).arg(size.height()).arg(seconds);
        joined += QStringLiteral("[s%1]").arg(inputs++);
    }
    // The crop chains come first and the joined labels after them, in the order of the stretches:
    // a still and then a colour end in [s0][1:v]concat=n=2.
    filter += joined + QStringLiteral("concat=n=%1:v=1:a=0,fps=%2,format=yuv420p[out]").arg(inputs).arg(fps);
    arguments << "-filter_complex" << filter << "-map" << "[out]" << "-c:v" << "libx264" << "-preset" << "ultrafast" << path;
    return runFfmpeg(arguments, error);
}

// The caller's arguments stand after the input, so they act on the output, for instance as a
// scaling filter.
bool writeClipCopy(const QString& source, const QString& path, const QStringList& arguments, QString* error)
{
    return runFfmpeg(QStringList {"-i", source} + arguments + QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path},
                     error);
}

} // namespace DuplicateMedia
