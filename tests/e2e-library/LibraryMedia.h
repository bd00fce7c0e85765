// Test media for the picker tests: a temporary library folder with drawn JPEG photos and
// ffmpeg-made clips, each with the creation date the test gives (the file time, which the
// library reads for files without a capture date).
#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

class LibraryMedia {
public:
    LibraryMedia();
    QString path() const { return m_dir.path(); }

    // A JPEG of `size` pixels in one colour, created `daysAgo` days ago.
    QString addPhoto(const QString& name, QSize size, int daysAgo);
    // A small clip of `seconds` (video 64 × 48 at 10 fps, with a tone), created `daysAgo` days
    // ago. Clips are made once per test process and copied.
    QString addVideo(const QString& name, double seconds, int daysAgo);
    // Overwrites the file with a few bytes of text, as a damaged download would leave it.
    static void damage(const QString& file);

private:
    static void setCreated(const QString& file, int daysAgo);
    QTemporaryDir m_dir;
};
