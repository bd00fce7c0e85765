// Test media for the duplicate finders: drawn photos, near-duplicate copies of them, JPEG files
// written with our own encoder, and tiny clips made with the ffmpeg command line. Shared by the
// finders' end-to-end tests and their scan benchmark.
//
// Drawing uses QPainter on QImage with shapes and gradients only (no fonts), so no GUI
// application is needed. Every function is deterministic for its arguments. Thread: any.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace DuplicateMedia {

// A photo-like picture: a two-colour gradient backdrop, 6–10 overlapping shapes and a little
// grain, all chosen by `seed`.
QImage drawPhoto(std::uint32_t seed, QSize size = QSize(640, 480));

// Copies a person would call duplicates of `photo`.
enum class Copy {
    Smaller,          // scaled to 75 %
    CroppedBrighter,  // 3 % cut from every edge, 10 % brighter
};
QImage nearDuplicate(const QImage& photo, Copy copy);

// A look-alike of family `family` (a burst shot, a screenshot of the same screen): the family's
// photo with one small shape (4–8 % of each side, colour and place chosen by `variant`) drawn
// over it and its own grain.
QImage drawLookAlike(std::uint32_t family, std::uint32_t variant, QSize size = QSize(640, 480));

// Writes `count` look-alike photos LOOK_00001.JPG … into `folder`: `families` families, the
// variants of each spread through the folder. Returns how many files were written.
int writeLookAlikeLibrary(const QString& folder, int count, int families, int threads);

// Writes `image` as a JPEG file at `quality` (0.0–1.0) with UIImageJPEGRepresentation.
bool writeJpeg(const QImage& image, const QString& path, double quality = 0.85);

// Writes `count` photos IMG_00001.JPG … into `folder` (640 × 480, seeds from `firstSeed`), on
// `threads` threads. Every tenth photo is followed by a near-duplicate copy of it. Returns how
// many files were written.
int writePhotoLibrary(const QString& folder, int count, std::uint32_t firstSeed, int threads);

// Runs `ffmpeg -v error -y <arguments>`; true when it exits with 0. `error` gets its output
// otherwise.
bool runFfmpeg(const QStringList& arguments, QString* error = nullptr);

// A tiny H.264 MP4 of `seconds` from the lavfi source `source` ("testsrc=size=160x120:rate=10").
bool writeClip(const QString& path, const QString& source, double seconds, QString* error = nullptr);

// A slideshow clip (H.264 MP4, 10 fps, `size`): `blackSeconds` of black, then each of `scenes`
// (drawPhoto seeds) for `secondsEach`. Scenes are drawn at `size`; `work` holds the stills.
bool writeSlideshow(const QString& path, const QList<std::uint32_t>& scenes, double secondsEach, double blackSeconds,
                    QSize size, const QString& work, QString* error = nullptr);

// One stretch of a moving clip: a photo (drawPhoto `seed`) that the camera pans across, or a
// plain `colour` (an ffmpeg colour name) when one is given.
struct Stretch {
    std::uint32_t seed = 0;
    double seconds = 2;
    QString colour;
};

// A clip with motion (H.264 MP4, `fps`, `size`): each stretch in turn; a photo is drawn at 1.4
// times `size` and a window of `size` slides over it from one corner to the other. `work`
// holds the stills.
bool writeMovingClip(const QString& path, const QList<Stretch>& stretches, QSize size, const QString& work,
                     QString* error = nullptr, int fps = 10);

// A copy of the clip `source` made by ffmpeg with `arguments` between input and output
// (re-encoded with libx264): {"-vf", "scale=160:120"}, {"-ss", "4", "-t", "4"}, {"-crf", "36"}.
bool writeClipCopy(const QString& source, const QString& path, const QStringList& arguments, QString* error = nullptr);

} // namespace DuplicateMedia
