/*
 * Builds throwaway media files for tests: drawn JPEGs, clips encoded by an ffmpeg process, and
 * files overwritten with text. Both add methods write into the object's own temporary folder,
 * stamp the result through setCreated and return its full path. Encoded clips sit in a static
 * folder shared by the objects, and a map from duration to path decides whether ffmpeg has to run.
 */
#include "LibraryMedia.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <map>

LibraryMedia::LibraryMedia()
{
    EXPECT_TRUE(m_dir.isValid());
}

void LibraryMedia::setCreated(const QString& file, int daysAgo)
{
    QFile handle(file);
    // ReadWrite opens the file without truncating it, so the media content survives the stamping.
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite)) << file.toStdString();
    const QDateTime when = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
    ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
}

QString LibraryMedia::addPhoto(const QString& name, QSize size, int daysAgo)
{
    QImage image(size, QImage::Format_RGB32);
    // The hue follows from the size: 640x480 gives 4960 % 360 = 280, 480x640 gives 4000 % 360 =
    // 40.
    image.fill(QColor::fromHsv((size.width() * 7 + size.height()) % 360, 200, 220));
    const QString file = m_dir.path() + "/" + name;
    EXPECT_TRUE(image.save(file, "JPEG", 90)) << file.toStdString();
    setCreated(file, daysAgo);
    return file;
}

QString LibraryMedia::addVideo(const QString& name, double seconds, int daysAgo)
{
    static QTemporaryDir cache;
    static std::map<double, QString> made;
    // A new duration makes operator[] insert an empty path, which marks the clip as not encoded
    // yet.
    QString& source = made[seconds];
    if (source.isEmpty()) {
        const QString out = cache.path() + QStringLiteral("/clip_%1.mp4").arg(seconds);
        const QString duration = QString::number(seconds, 'f', 3);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-y", "-loglevel", "error",
                                "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + duration,
                                "-f", "lavfi", "-i", "sine=frequency=440:duration=" + duration,
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                "-c:a", "aac", "-b:a", "32k", "-shortest", out});
        EXPECT_TRUE(ffmpeg.waitForFinished(60000)) << "ffmpeg did not finish";
        EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        source = out;
    }
    const QString file = m_dir.path() + "/" + name;
    EXPECT_TRUE(QFile::copy(source, file)) << file.toStdString();
    setCreated(file, daysAgo);
    return file;
}

void LibraryMedia::damage(const QString& file)
{
    QFile handle(file);
    ASSERT_TRUE(handle.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.toStdString();
    handle.write("this is not a picture any more");
}
