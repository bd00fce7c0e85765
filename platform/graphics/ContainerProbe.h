// Header parsers for the containers of JPEG, PNG and WebP: pixel size, transparency and the raw
// EXIF block, found by walking markers/chunks with seeks (the image data is never read).
// HEIF is probed by HeifCodec. Internal to tess_graphics. Thread: any.
#pragma once

#include "ByteSource.h"
#include "ImageIO.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace graphics_detail {

struct ContainerHeader {
    ImageDecoding::Format format = ImageDecoding::Format::Unknown;
    QSize storedSize;
    bool hasAlpha = false;
    QByteArray exif;   // the EXIF block as stored (may be empty)
};

// Recognises the format from the first bytes (at least 32 are needed for certainty).
ImageDecoding::Format sniffFormat(QByteArrayView head);

// Parse the header of a JPEG, PNG or WebP source. False with a reason on damaged headers.
bool readJpegHeader(ByteSource& source, ContainerHeader* header, QString* error);
bool readPngHeader(ByteSource& source, ContainerHeader* header, QString* error);
bool readWebpHeader(ByteSource& source, ContainerHeader* header, QString* error);

// True when the container structure is whole: a JPEG's markers and entropy-coded segments run
// from SOI to an EOI marker; a PNG's chunks run to IEND; a WebP's RIFF chunks fit in the data;
// a HEIF's top-level boxes fit in the data. One pass over markers/chunk headers, no decoding.
bool containerIsComplete(ImageDecoding::Format format, QByteArrayView data, QString* error);

} // namespace graphics_detail
