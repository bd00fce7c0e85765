// Media and checks for the crash-safety tests: libraries made here (JPEGs drawn with Qt, clips
// made with the ffmpeg command line), snapshots of a folder's files, part files left behind,
// and the app driven through the steps that write.
#pragma once

#include "TessarinDriver.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace crash {

// A JPEG of a drawn picture (different for each seed).
QByteArray drawnJpeg(int width, int height, int seed);
// Writes the JPEG to `path`, creating folders.
void writeJpeg(const QString& path, int width, int height, int seed);
// A movie with sound made by ffmpeg: `seconds` long, width x height at 30 fps. False on failure.
bool makeClip(const QString& path, double seconds, int width, int height);

// Relative path → SHA-1 of every file below `root` (hidden ones included).
QMap<QString, QByteArray> snapshot(const QString& root);
// The files below `root` whose names mark an unfinished write (".tessarin-part-").
QStringList partFiles(const QString& root);
// True when ffmpeg decodes the whole movie without an error.
bool movieDecodesCleanly(const QString& path);
// True when the file is a whole JPEG (starts with SOI, ends with EOI) that Qt decodes.
bool jpegIsWhole(const QString& path);

// The app on `library` with sandbox `sandbox`, access granted, on HomeScreen.
std::unique_ptr<TessarinDriver> launch(const QString& sandbox, const QString& library);
// From HomeScreen to the video compression screen of the newest video.
void openVideoCompression(TessarinDriver& app);
// From HomeScreen to the photo compression preview of the newest photo.
void openPhotoCompressionPreview(TessarinDriver& app);
// The paths the app's library lists.
QStringList listedPaths(TessarinDriver& app);

} // namespace crash
