// Test photo libraries for the photo tools' end-to-end tests: drawn JPEGs written into a fresh
// folder with chosen file times (the library dates photos without EXIF by their file time), and
// small readers for what the app reports and writes.
#pragma once

#include "TessarinDriver.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <vector>

struct TestPhoto {
    QString name;   // file name without extension
    QSize size;
    QString path;   // set by the library
};

class PhotoLibrary {
public:
    // Writes each photo as <name>.jpg (quality 92), the first oldest, one hour apart.
    explicit PhotoLibrary(std::vector<TestPhoto> photos);
    QString path() const { return m_dir.path(); }
    const std::vector<TestPhoto>& photos() const { return m_photos; }
    const TestPhoto& photo(const QString& name) const;
    // Puts a plain file where the library keeps the photos it saves, so every save fails.
    void blockSaving() const;

private:
    QTemporaryDir m_dir;
    std::vector<TestPhoto> m_photos;
};

// The app on `library` with access granted, waited for until the home screen is idle.
std::unique_ptr<TessarinDriver> startApp(const PhotoLibrary& library);

// The length of the JPEG our encoder makes of the photo file at `quality` (0.0..1.0).
qint64 jpegLength(const QString& path, double quality);
// The first entry of quantisation table 0 of a JPEG file (32 at libjpeg quality 25), or -1.
int firstLuminanceQuantizer(const QString& path);

// The grid `grid` of the top screen, cells included.
QJsonObject topGrid(TessarinDriver& app, const QString& grid);
// The size of the image a grid cell's outlet shows, or an empty size.
QSize cellImageSize(const QJsonObject& cell, const QString& outlet = "ivImage");
QString cellText(const QJsonObject& cell, const QString& outlet);
// The text of a label or text field outlet of the top screen.
QString outletText(TessarinDriver& app, const QString& outlet);
// The photos the app saved into the library (its Tessarin/ folder), oldest first.
QJsonArray savedPhotos(TessarinDriver& app);
// The event log entries named `name`, oldest first.
QJsonArray events(const QJsonObject& state, const QString& name);
