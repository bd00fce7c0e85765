/*
 * Carries a photo's EXIF block into a newly encoded JPEG by editing bytes directly. uprightExif
 * walks the TIFF directory and overwrites the orientation where it stands, so offsets inside the
 * block stay valid; jpegWithExif then splices that block in as a segment. An empty block from the
 * first makes the second return the JPEG as it came.
 */
#include "Metadata.h"

namespace Metadata {

namespace {

const QByteArray kExifHeader("Exif\0\0", 6);

quint32 readUInt(const QByteArray& data, qsizetype at, int bytes, bool little)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Visits the most significant byte first in either byte order: 12 01 little-endian and 01
        // 12 big-endian both give 0x0112.
        const quint32 byte = quint8(data[at + (little ? bytes - 1 - i : i)]);
        value = (value << 8) | byte;
    }
    return value;
}

void writeUShort(QByteArray& data, qsizetype at, quint16 value, bool little)
{
    data[at + (little ? 0 : 1)] = char(value & 0xFF);
    data[at + (little ? 1 : 0)] = char(value >> 8);
}

} // namespace

QByteArray uprightExif(const QByteArray& exif)
{
    QByteArray tiff = exif.startsWith(kExifHeader) ? exif.mid(kExifHeader.size()) : exif;
    if (tiff.size() < 8 || !(tiff.startsWith("II*\0") || tiff.startsWith(QByteArray("MM\0*", 4))))
        return {};
    const bool little = tiff[0] == 'I';
    const quint32 ifd = readUInt(tiff, 4, 4, little);
    // The directory can't start inside the 8-byte TIFF header, and its 2-byte entry count must
    // fit.
    if (ifd < 8 || qsizetype(ifd) + 2 > tiff.size())
        return {};
    const quint32 count = readUInt(tiff, ifd, 2, little);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = qsizetype(ifd) + 2 + qsizetype(i) * 12;
        if (entry + 12 > tiff.size())
            return {};
        // Orientation (0x0112), a SHORT of count 1: its value sits in the entry itself.
        if (readUInt(tiff, entry, 2, little) == 0x0112 && readUInt(tiff, entry + 2, 2, little) == 3)
            writeUShort(tiff, entry + 8, 1, little);
    }
    return kExifHeader + tiff;
}

QByteArray jpegWithExif(const QByteArray& jpeg, const QByteArray& exif)
{
    if (exif.isEmpty() || exif.size() + 2 > 0xFFFF || jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return jpeg;
    // Past SOI and a JFIF APP0; an EXIF APP1 right there is replaced.
    qsizetype at = 2;
    auto segment = [&](quint8 marker) {
        return at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF && quint8(jpeg[at + 1]) == marker;
    };
    auto length = [&] { return qsizetype(readUInt(jpeg, at + 2, 2, false)); };
    if (segment(0xE0))
        at += 2 + length();
    // Without an EXIF segment here, resume stays equal to at, and the new one is inserted with
    // nothing dropped.
    qsizetype resume = at;
    if (segment(0xE1) && jpeg.mid(at + 4, kExifHeader.size()) == kExifHeader)
        resume = at + 2 + length();
    if (at > jpeg.size() || resume > jpeg.size())
        return jpeg;
    QByteArray app1("\xFF\xE1", 2);
    // The length field counts its own two bytes but not the marker: 100 bytes of EXIF give 102,
    // stored big-endian as 00 66.
    const quint16 size = quint16(exif.size() + 2);
    app1 += char(size >> 8);
    app1 += char(size & 0xFF);
    app1 += exif;
    return jpeg.left(at) + app1 + jpeg.mid(resume);
}

} // namespace Metadata
