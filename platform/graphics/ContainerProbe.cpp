/*
 * Recognises an image container from its first bytes, reads size, transparency and Exif from its
 * headers, and checks that its data reaches the end, all without decoding pixels. sniffFormat()
 * names the format; the header readers then start just past the signature without testing it, so
 * the format must be known before they are called. They step through a ByteSource from segment to
 * segment, while the completeness checks walk bytes already in memory. Failures pass through
 * fail(), which fills the optional error text.
 */
#include "ContainerProbe.h"

#include <libheif/heif.h>

#include <cstring>

namespace graphics_detail {
namespace {

using ImageDecoding::Format;

// These readers do no length check, so callers confirm or pad the size first. The quint8 casts
// matter where char is signed: a byte of 0xFF would otherwise widen to -1 and spoil the other
// bits.
quint32 be16(const QByteArray& b, int i) { return (quint8(b[i]) << 8) | quint8(b[i + 1]); }
quint32 be32(const QByteArray& b, int i) { return (be16(b, i) << 16) | be16(b, i + 2); }
quint32 le16(const QByteArray& b, int i) { return quint8(b[i]) | (quint8(b[i + 1]) << 8); }
quint32 le24(const QByteArray& b, int i) { return le16(b, i) | (quint8(b[i + 2]) << 16); }
// The top byte is widened to unsigned before the shift, as 0x80 or more moved up 24 places does
// not fit an int.
quint32 le32(const QByteArray& b, int i) { return le24(b, i) | (quint32(quint8(b[i + 3])) << 24); }

// The result is always false, so a caller can report and leave in one return statement.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool isSof(quint8 marker)
{
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// These markers have no length field, so a walk steps over just their two bytes.
bool isStandalone(quint8 marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The length is given because the text holds zero bytes; without it the array would stop after
// "Exif".
const QByteArray kExifHeader("Exif\0\0", 6);

} // namespace

Format sniffFormat(QByteArrayView head)
{
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const qsizetype n = head.size();
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return Format::JPEG;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Format::PNG;
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return Format::WebP;
    // Other ISO media files, such as MP4 video, also carry "ftyp" after a four-byte box size, so
    // libheif judges the brand. Anything short of a firm yes stays Unknown.
    if (n >= 12 && std::memcmp(p + 4, "ftyp", 4) == 0) {
        const heif_filetype_result type = heif_check_filetype(p, int(std::min<qsizetype>(n, 1 << 20)));
        if (type == heif_filetype_yes_supported)
            return Format::HEIF;
    }
    return Format::Unknown;
}

// Walks the marker segments up to the first frame header, so an Exif segment placed after that
// header is not picked up.
bool readJpegHeader(ByteSource& source, ContainerHeader* header, QString* error)
{
    header->format = Format::JPEG;
    qint64 pos = 2;   // after SOI
    // Real files have a few dozen segments before the frame header; a long run is garbage.
    for (int guard = 0;; ++guard) {
        if (guard > 20000)
            return fail(error, QStringLiteral("JPEG has no frame header in its first segments"));
        // Four bytes cover a marker and its length, but two are enough for a marker that stands
        // alone, hence the second size check further down.
        QByteArray mark = source.read(pos, 4);
        if (mark.size() < 2)
            return fail(error, QStringLiteral("JPEG ends before its frame header"));
        if (quint8(mark[0]) != 0xFF)
            return fail(error, QStringLiteral("JPEG marker expected at byte %1").arg(pos));
        const quint8 marker = quint8(mark[1]);
        if (marker == 0xFF) {   // fill byte before a marker
            pos += 1;
            continue;
        }
        if (isStandalone(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return fail(error, QStringLiteral("JPEG has no frame header"));
        if (mark.size() < 4)
            return fail(error, QStringLiteral("JPEG ends inside a marker"));
        const quint32 length = be16(mark, 2);
        // The length counts its own two bytes. A smaller value would also make `length - 2` wrap
        // round to a huge read.
        if (length < 2)
            return fail(error, QStringLiteral("JPEG marker with a bad length"));
        // APP1 segments also carry other data such as XMP, so the prefix decides. The first match
        // wins and is stored with its six-byte prefix.
        if (marker == 0xE1 && header->exif.isEmpty()) {
            const QByteArray payload = source.read(pos + 4, length - 2);
            if (payload.startsWith(kExifHeader))
                header->exif = payload;
        }
        if (isSof(marker)) {
            // One byte of sample precision comes first, so the height is at index 1 and the width
            // at index 3.
            const QByteArray sof = source.read(pos + 4, 6);
            if (sof.size() < 6)
                return fail(error, QStringLiteral("JPEG frame header is cut off"));
            const int height = int(be16(sof, 1));
            const int width = int(be16(sof, 3));
            // JPEG lets a zero height be supplied later by a DNL marker; such a file is refused
            // here too.
            if (width == 0 || height == 0)
                return fail(error, QStringLiteral("JPEG frame header has a zero size"));
            header->storedSize = QSize(width, height);
            return true;
        }
        // A segment at byte 20 with length 16 has 14 payload bytes from byte 24, and the next
        // marker is at 20 + 2 + 16 = 38.
        pos += 2 + length;
    }
}

bool readPngHeader(ByteSource& source, ContainerHeader* header, QString* error)
{
    header->format = Format::PNG;
    // Four length bytes, four type bytes and 13 data bytes: the width is therefore at index 8, the
    // height at 12 and the colour type at 17.
    const QByteArray ihdr = source.read(8, 8 + 13);
    if (ihdr.size() < 21 || std::memcmp(ihdr.constData() + 4, "IHDR", 4) != 0 || be32(ihdr, 0) != 13)
        return fail(error, QStringLiteral("PNG has no image header"));
    const quint32 width = be32(ihdr, 8);
    const quint32 height = be32(ihdr, 12);
    // Checked while still unsigned, so a value above the int range cannot turn negative in the
    // casts below.
    if (width == 0 || height == 0 || width > quint32(ImageDecoding::kMaxSide)
        || height > quint32(ImageDecoding::kMaxSide))
        return fail(error, QStringLiteral("PNG size %1 x %2 is out of range").arg(width).arg(height));
    header->storedSize = QSize(int(width), int(height));
    const int colorType = quint8(ihdr[8 + 9]);
    // Types 4 and 6 are grey and RGB with an alpha channel; the others can still gain transparency
    // from a tRNS chunk.
    header->hasAlpha = colorType == 4 || colorType == 6;

    // Chunks up to the image data: eXIf (orientation) and tRNS (transparency).
    qint64 pos = 8 + 12 + 13;
    for (int guard = 0; guard < 10000; ++guard) {
        const QByteArray chunk = source.read(pos, 8);
        // A short or odd chunk list only ends the search: the size is already known, so the header
        // still counts as read.
        if (chunk.size() < 8)
            break;
        const quint32 length = be32(chunk, 0);
        if (length > 0x7FFFFFFFu)
            break;
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "tRNS")
            header->hasAlpha = true;
        // An Exif chunk above 1 MiB is passed over unread.
        if (type == "eXIf" && header->exif.isEmpty() && length <= (1u << 20))
            header->exif = source.read(pos + 8, length);
        // Length, type and checksum take four bytes each, so a 30-byte chunk at 33 puts the next
        // one at 75.
        pos += 12 + qint64(length);
    }
    return true;
}

bool readWebpHeader(ByteSource& source, ContainerHeader* header, QString* error)
{
    header->format = Format::WebP;
    // The RIFF size leaves out its first eight bytes: a field of 100 gives an end of 108. A short
    // read is padded with zeros so that le32 has four bytes.
    const qint64 riffEnd = std::min<qint64>(source.size(), 8 + qint64(le32(source.read(4, 4).leftJustified(4, '\0'), 0)));
    qint64 pos = 12;
    bool haveSize = false;
    for (int guard = 0; guard < 10000 && pos + 8 <= riffEnd; ++guard) {
        const QByteArray chunk = source.read(pos, 8);
        if (chunk.size() < 8)
            break;
        const QByteArray fourcc = chunk.left(4);
        const quint32 length = le32(chunk, 4);
        const qint64 payload = pos + 8;
        if (fourcc == "VP8X") {
            const QByteArray x = source.read(payload, 10);
            if (x.size() < 10)
                return fail(error, QStringLiteral("WebP extended header is cut off"));
            header->hasAlpha = (quint8(x[0]) & 0x10) != 0;
            // The canvas sides are stored less one, so 639 means 640. Once set, this size is not
            // replaced by that of a later VP8 or VP8L chunk.
            header->storedSize = QSize(int(le24(x, 4)) + 1, int(le24(x, 7)) + 1);
            haveSize = true;
        } else if (fourcc == "VP8 " && !haveSize) {
            const QByteArray f = source.read(payload, 10);
            if (f.size() < 10 || quint8(f[3]) != 0x9D || quint8(f[4]) != 0x01 || quint8(f[5]) != 0x2A)
                return fail(error, QStringLiteral("WebP lossy frame header is damaged"));
            // The low 14 bits are the side and the top two a scaling hint. Nothing is added here,
            // so a zero side is possible and is caught after the loop.
            header->storedSize = QSize(int(le16(f, 6) & 0x3FFF), int(le16(f, 8) & 0x3FFF));
            haveSize = true;
        } else if (fourcc == "VP8L" && !haveSize) {
            const QByteArray f = source.read(payload, 5);
            if (f.size() < 5 || quint8(f[0]) != 0x2F)
                return fail(error, QStringLiteral("WebP lossless header is damaged"));
            // Width less one is in bits 0 to 13, height less one in bits 14 to 27, and the alpha
            // flag in bit 28.
            const quint32 bits = le32(f, 1);
            header->storedSize = QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
            header->hasAlpha = (bits >> 28) & 1;
            haveSize = true;
        } else if (fourcc == "EXIF" && header->exif.isEmpty() && length <= (1u << 20)) {
            header->exif = source.read(payload, length);
        }
        // The walk goes on after the size is found, as Exif usually follows the image data. Chunks
        // are padded to even length: a 5-byte payload advances 8 + 5 + 1 = 14.
        pos = payload + qint64(length) + (length & 1);
    }
    if (!haveSize || header->storedSize.isEmpty())
        return fail(error, QStringLiteral("WebP has no image header"));
    return true;
}

namespace {

// Steps over segments by their length, so the end marker of a thumbnail inside Exif is not taken
// for the picture's own. Bytes after the real end marker are ignored.
bool jpegIsComplete(QByteArrayView data, QString* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return fail(error, QStringLiteral("not a JPEG"));
    qsizetype pos = 2;
    while (pos + 1 < n) {
        if (p[pos] != 0xFF)
            return fail(error, QStringLiteral("JPEG marker expected at byte %1").arg(pos));
        const unsigned char marker = p[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9)
            return true;
        if (isStandalone(marker)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= n)
            break;
        const qsizetype length = (p[pos + 2] << 8) | p[pos + 3];
        if (length < 2)
            return fail(error, QStringLiteral("JPEG marker with a bad length"));
        pos += 2 + length;
        // Only a start-of-scan segment is followed by data with no length; a progressive file has
        // several, so the walk resumes after each.
        if (marker != 0xDA)
            continue;
        // Entropy-coded data: runs to the next marker that is not a stuffed zero or a restart.
        while (pos < n) {
            const void* hit = std::memchr(p + pos, 0xFF, size_t(n - pos));
            if (!hit) {
                pos = n;
                break;
            }
            pos = static_cast<const unsigned char*>(hit) - p;
            // A lone 0xFF at the very end cannot be told apart from half a marker, so the data
            // counts as cut off.
            if (pos + 1 >= n) {
                pos = n;
                break;
            }
            const unsigned char next = p[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                // In FF FF D9 the step is one byte, so the second FF can still begin the end
                // marker; the other pairs are passed whole.
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            break;   // a real marker: continue the marker walk there
        }
    }
    return fail(error, QStringLiteral("JPEG data is cut off (no end-of-image marker)"));
}

bool pngIsComplete(QByteArrayView data, QString* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    qint64 pos = 8;
    // Twelve bytes is the smallest chunk, so IEND counts only with its checksum bytes present. The
    // checksums themselves are not verified.
    while (pos + 12 <= data.size()) {
        const quint32 length = (quint32(p[pos]) << 24) | (p[pos + 1] << 16) | (p[pos + 2] << 8) | p[pos + 3];
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + qint64(length);
    }
    return fail(error, QStringLiteral("PNG data is cut off (no end chunk)"));
}

bool webpIsComplete(QByteArrayView data, QString* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < 12)
        return fail(error, QStringLiteral("WebP header is cut off"));
    const qint64 riffEnd = 8 + qint64(p[4] | (p[5] << 8) | (p[6] << 16) | (quint32(p[7]) << 24));
    // Extra bytes after the RIFF end are accepted; only missing ones fail.
    if (riffEnd > data.size())
        return fail(error, QStringLiteral("WebP data is cut off"));
    qint64 pos = 12;
    while (pos + 8 <= riffEnd) {
        const qint64 length = qint64(p[pos + 4] | (p[pos + 5] << 8) | (p[pos + 6] << 16) | (quint32(p[pos + 7]) << 24));
        pos += 8 + length + (length & 1);
    }
    // With an end of 23, a chunk at 12 holding 3 bytes leaves `pos` at 24, which passes; 25 would
    // not.
    if (pos > riffEnd + 1)   // a last odd chunk may omit its pad byte
        return fail(error, QStringLiteral("WebP chunk runs past the end of the data"));
    return true;
}

// Checks only that the top-level boxes fill the data exactly; their contents are not looked at.
bool boxesAreComplete(QByteArrayView data, QString* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    qint64 pos = 0;
    while (pos < data.size()) {
        if (pos + 8 > data.size())
            return fail(error, QStringLiteral("HEIF box header is cut off"));
        quint64 size = (quint64(p[pos]) << 24) | (p[pos + 1] << 16) | (p[pos + 2] << 8) | p[pos + 3];
        if (size == 0)
            return true;   // the last box runs to the end
        // A size of 1 means that the real one is a 64-bit number in the eight bytes after the
        // type.
        if (size == 1) {
            if (pos + 16 > data.size())
                return fail(error, QStringLiteral("HEIF box header is cut off"));
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | p[pos + i];
        }
        // The size includes the header, so less than 8 is invalid and zero would never advance.
        // Comparing with the bytes left, rather than adding to `pos`, avoids overflow on a huge
        // 64-bit size.
        if (size < 8 || size > quint64(data.size() - pos))
            return fail(error, QStringLiteral("HEIF data is cut off"));
        pos += qint64(size);
    }
    return true;
}

} // namespace

// A true result speaks for the container's structure only; the pixel data may still fail to
// decode.
bool containerIsComplete(Format format, QByteArrayView data, QString* error)
{
    switch (format) {
    case Format::JPEG: return jpegIsComplete(data, error);
    case Format::PNG: return pngIsComplete(data, error);
    case Format::WebP: return webpIsComplete(data, error);
    case Format::HEIF: return boxesAreComplete(data, error);
    case Format::Unknown: break;
    }
    return fail(error, QStringLiteral("not an image in a supported format"));
}

} // namespace graphics_detail
