// Metadata: what --keep-metadata carries from a photo into its result. The result's pixels are
// upright, so the EXIF block goes over with its orientation set to 1 (everything else in it,
// GPS included, as it was). Pure; any thread.
#pragma once

#include <QByteArray>

namespace Metadata {

// `exif` ("Exif\0\0" + TIFF, or TIFF alone) with the orientation tag of its first image set to
// 1, always with the "Exif\0\0" header; empty when `exif` is not a TIFF block.
QByteArray uprightExif(const QByteArray& exif);

// `jpeg` with `exif` (as uprightExif gives it) as an APP1 segment after its SOI and any
// JFIF APP0, replacing an EXIF APP1 there; `jpeg` unchanged when either is unusable (an EXIF
// block over 64 KB cannot be one segment).
QByteArray jpegWithExif(const QByteArray& jpeg, const QByteArray& exif);

} // namespace Metadata
