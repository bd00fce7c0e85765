/*
 * Builds test media, inspects the folders a run leaves behind and steers the app to the screens
 * where writes start. Tests lay out a library with writeJpeg and makeClip, take a snapshot, then
 * call launch, whose driver is passed to the screen helpers and to listedPaths. Both screen
 * helpers start from HomeScreen and wait for each screen before touching it. The helpers that
 * assert return void, because a failed ASSERT_ returns from the function it stands in.
 */
#include "CrashMedia.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>

namespace crash {

QByteArray drawnJpeg(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 160, 200));
    QPainter painter(&image);
    for (int i = 0; i < 12; ++i) {
        const int k = seed * 13 + i * 7;
        // Multiplying k by different factors scatters the blocks, and the same seed gives the same
        // picture. With seed 3 in 1200x900 the first block has k = 39, so it starts at (1131, 663)
        // with hue 267 and is clipped at the right edge.
        painter.fillRect((k * 29) % width, (k * 17) % height, width / 4, height / 5, QColor::fromHsv((k * 53) % 360, 200, 120 + (k % 100)));
    }
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

void writeJpeg(const QString& path, int width, int height, int seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = drawnJpeg(width, height, seed);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool makeClip(const QString& path, double seconds, int width, int height)
{
    QProcess ffmpeg;
    // Picture and tone are two generated inputs, so no source file is needed; -y replaces an
    // existing clip without asking.
    ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc2=size=%1x%2:rate=30:duration=%3").arg(width).arg(height).arg(seconds), "-f", "lavfi",
                            "-i", QStringLiteral("sine=frequency=330:duration=%1").arg(seconds), "-ac", "2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac", "-shortest", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        // A file that cannot be opened keeps its entry, with the hash of no data, so its name
        // still counts in a comparison.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        files.insert(QDir(root).relativeFilePath(path), hash.result().toHex());
    }
    return files;
}

QStringList partFiles(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only the file name is tested, not the folders above it. The names begin with a dot, so
        // the iterator needs QDir::Hidden to see them.
        if (it.fileName().contains(".tessarin-part-"))
            found << path;
    }
    return found;
}

bool movieDecodesCleanly(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000))
        return false;
    // Output at level "error" counts as a failure even if the exit code is 0.
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().trimmed().isEmpty();
}

bool jpegIsWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Decoders can accept a JPEG that is cut short, so the end marker is checked as well as the
    // decoding.
    return bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9") && !QImage::fromData(bytes, "JPEG").isNull();
}

std::unique_ptr<TessarinDriver> launch(const QString& sandbox, const QString& library)
{
    TessarinDriver::Options options;
    options.sandbox = sandbox;
    options.arguments = {"--photos-access", "authorized", "--library", library};
    auto app = std::make_unique<TessarinDriver>(options);
    // EXPECT_ rather than ASSERT_, since this function returns a value; the driver is returned
    // even if the screen never came up.
    EXPECT_TRUE(app->waitForTop("HomeScreen", 60)) << app->stderrOutput().toStdString();
    return app;
}

void openVideoCompression(TessarinDriver& app)
{
    ASSERT_TRUE(app.tap("btnVideoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitForIdle(60));
    ASSERT_TRUE(app.select("collectionViewSelectVideos", 0).value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressVideoScreen"));
    ASSERT_TRUE(app.waitForIdle(60));
}

void openPhotoCompressionPreview(TessarinDriver& app)
{
    ASSERT_TRUE(app.tap("btnPhotoCompress").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("SelectImagesToCompress"));
    ASSERT_TRUE(app.waitForIdle(60));
    ASSERT_TRUE(app.select("collectionViewSelectImages", 0).value("ok").toBool());
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImageScreen"));
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 60));
    // The second btnDone belongs to CompressImageScreen; the first one ended the selection.
    ASSERT_TRUE(app.tap("btnDone").value("ok").toBool());
    ASSERT_TRUE(app.waitForTop("CompressImagesPreview", 60));
    ASSERT_TRUE(app.waitFor({{"hud", "hidden"}}, 60));
}

QStringList listedPaths(TessarinDriver& app)
{
    QStringList paths;
    for (const QJsonValue& asset : app.library())
        paths << asset.toObject().value("path").toString();
    // Sorted so that two listings compare equal whatever order the library reports.
    paths.sort();
    return paths;
}

} // namespace crash
