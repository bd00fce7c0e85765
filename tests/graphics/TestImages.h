// Test media for the graphics tests, generated here: drawn images, JPEGs written with
// TurboJPEG and an EXIF block made with libexif, PNG eXIf and WebP EXIF containers, HEIC from
// libheif's encoder.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace testimg {

// Four solid quadrants: top-left red, top-right green, bottom-left blue, bottom-right yellow.
QImage quadrants(int width, int height);
QColor quadrantColor(int index);   // 0 TL, 1 TR, 2 BL, 3 BR

// The stored pixels that EXIF orientation `orientation` turns into `upright` (computed pixel by
// pixel from the EXIF definitions, independently of the code under test).
QImage storedFor(const QImage& upright, int orientation);

// Gradients, shapes and noise, like a photograph.
QImage photoLike(int width, int height, unsigned seed = 1);

// A JPEG of `image` made by TurboJPEG (quality 95, 4:4:4), without EXIF.
QByteArray plainJpeg(const QImage& image, int quality = 95, bool progressive = false);
// An EXIF block ("Exif\0\0" + TIFF) with the given orientation (0: none) and DateTimeOriginal
// text (empty: none) and OffsetTimeOriginal text (empty: none).
QByteArray exifBlock(int orientation, const QString& dateTimeOriginal = {}, const QString& offset = {});
// `jpeg` with an APP1 segment holding `exif` inserted after SOI.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& exif);

QByteArray png(const QImage& image);
// `png` with an eXIf chunk (TIFF data of `exif`) inserted after IHDR.
QByteArray pngWithExif(const QByteArray& png, const QByteArray& exif);

QByteArray webp(const QImage& image);
// A WebP in the extended layout: VP8X + the image chunk of `webp` + an EXIF chunk.
QByteArray webpWithExif(const QByteArray& webp, QSize size, const QByteArray& exif);

// True when libheif can encode HEVC here.
bool canEncodeHeic();
// A HEIC of `image`; `orientation` 1..8 is written as the container's rotation/mirroring;
// `exif` (as exifBlock makes it), when given, is stored as the image's EXIF item.
QByteArray heic(const QImage& image, int orientation = 1, const QByteArray& exif = {});
// True when libheif can encode AV1 here.
bool canEncodeAvif();
// An AVIF (AV1 in HEIF) of `image`, with `orientation` as heic() writes it.
QByteArray avif(const QImage& image, int orientation = 1);
// A HEIC whose primary image is a grid of `columns` x `rows` cells, each showing `tile`, laid out
// here around libheif's encoding of the tile (one tile item, referenced by every cell). The grid
// item declares `declared` ('ispe') and its grid data asks for an output of `output`; a sound
// file has both equal to the cells' span.
QByteArray heicGrid(const QImage& tile, int columns, int rows, QSize declared, QSize output);

// Mean colour of a w x h block centred at (x, y).
QColor meanColor(const QImage& image, int x, int y, int w = 5, int h = 5);
bool colorNear(const QColor& a, const QColor& b, int tolerance);
// Peak signal-to-noise ratio over RGB of two images of the same size, in dB.
double psnr(const QImage& a, const QImage& b);

} // namespace testimg
