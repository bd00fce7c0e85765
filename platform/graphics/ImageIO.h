// ImageDecoding: reading photo files for the graphics and photo-library layers.
//
//   probeFile / probeData    format, stored pixel size, EXIF orientation and capture date, read
//                            from the headers only (a few small reads; the pixels are not touched)
//   decodeFile / decodeData  the pixels, upright, at full size or scaled to a target size
//   verifyData               whether encoded data is whole (a cut-off file fails), without decoding
//
// Formats: JPEG (libjpeg-turbo), PNG and WebP (Qt's image readers), HEIC/HEIF (libheif). The
// format is recognised from the bytes, never from a file name: a text file named .jpg is Unknown.
//
// Orientation: the EXIF orientation (1..8) of JPEG, PNG (an eXIf chunk before the image data) and
// WebP (an EXIF chunk) is applied by every decode, so decoded pixels are always upright and
// Info::uprightSize() is the size decode returns at full size. HEIF carries its rotation and
// mirroring in the container; libheif applies it, so for HEIF storedSize is already upright and
// orientation is reported as 1.
//
// Scaled decoding: a Request with a target size returns the largest image that fits inside the
// target (Fit) or the smallest that covers it (Fill), aspect ratio kept, never larger than full
// size; or exactly the target size (Exact, for drawing into a rectangle). JPEG decodes at the
// smallest DCT scale (1/2, 1/4, 1/8) that still leaves at least twice the result size and
// resamples the rest with a high-quality filter (Resample.h), so a thumbnail of a large photo is
// cheap and still clean. HEIF uses an embedded thumbnail when one is large enough.
//
// Limits: an image whose stored size exceeds kMaxPixels (200 megapixels) or 65500 pixels a side
// is refused by probe and decode alike (a header claiming 60000 x 60000 gives no image, no
// attempt to allocate). Damaged input (truncated, zero bytes, not an image, corrupt data) gives
// an invalid Info / a null QImage and a reason in *error; nothing here crashes or throws on bad
// input.
//
// Decoded images are QImage::Format_RGB32 when opaque, Format_ARGB32_Premultiplied when the
// source has transparency.
//
// Thread: every function may be called from any thread, concurrently. No Qt application object
// is needed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace ImageDecoding {

inline constexpr qint64 kMaxPixels = 200'000'000;
inline constexpr int kMaxSide = 65500;

enum class Format { Unknown, JPEG, PNG, WebP, HEIF };
QString formatName(Format format);

struct Info {
    Format format = Format::Unknown;
    QSize storedSize;        // pixels as stored, before the orientation is applied
    int orientation = 1;     // EXIF orientation 1..8 that decoding applies (1: none)
    QDateTime captureDate;   // EXIF DateTimeOriginal (DateTimeDigitized if absent); invalid if none.
                             // With an EXIF offset tag it carries that UTC offset, else local time.
    bool hasAlpha = false;   // the format and header declare transparency

    bool isValid() const { return format != Format::Unknown && !storedSize.isEmpty(); }
    // The size of the decoded, upright image: storedSize, transposed for orientations 5..8.
    QSize uprightSize() const;
};

enum class Scaling {
    Fit,   // the result fits inside the target
    Fill,  // the result covers the target (one side may exceed it)
    Exact, // the result is the target size exactly: stretched if the aspect differs, may enlarge
    Cover, // as Fill, but a JPEG comes as the smallest DCT scale (1/2, 1/4, 1/8) that covers the
           // Fill size, not resampled (up to twice that size, more for a photo over 8 times it)
};

struct Request {
    QSize targetSize;             // upright pixels; invalid or empty: full size
    Scaling scaling = Scaling::Fit;
};

// The size decode returns for an image of upright size `upright`: full size when no target is
// set; for Fit and Fill, full size when the image is already within / just covers the target,
// else the scaled size (each side rounded, at least 1); for Exact, the target; for Cover, the
// Fill size (a JPEG may come larger).
QSize resultSize(QSize upright, const Request& request);

Info probeFile(const QString& path, QString* error = nullptr);
Info probeData(QByteArrayView data, QString* error = nullptr);

QImage decodeFile(const QString& path, const Request& request = {}, QString* error = nullptr);
// The whole file's bytes (paths as FilePath holds them; only regular files are read).
// nullopt with a reason when it cannot be read.
std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);
QImage decodeData(QByteArrayView data, const Request& request = {}, QString* error = nullptr);

// True when `data` probes and its container is whole: a JPEG's entropy-coded data runs to an
// end-of-image marker, a PNG reaches its end chunk, WebP chunks and HEIF boxes fit in the data.
// One pass over the bytes, no decoding; a cut-off file fails. Corruption inside compressed data
// is only found by decoding.
bool verifyData(QByteArrayView data, QString* error = nullptr);

// Applies EXIF orientation `orientation` (1..8; other values: unchanged) to stored pixels,
// giving the upright image.
QImage applyOrientation(const QImage& stored, int orientation);

} // namespace ImageDecoding
