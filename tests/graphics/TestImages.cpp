/*
 * Draws test pictures, turns them into encoded files and measures how close a decoded picture
 * comes to the original. Pixels go through TurboJPEG, Qt's image writers or libheif; the EXIF
 * variants for JPEG, PNG and WebP then splice a block from exifBlock into the finished bytes, with
 * lengths and checksums worked out by hand. That block starts with a six-byte prefix, which JPEG
 * keeps and the PNG and WebP paths cut off. heicGrid takes a single encoded tile apart and builds
 * a new container around its data. The comparison helpers work with tolerances, because lossy
 * coding changes pixel values.
 */
#include "TestImages.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace testimg {

QColor quadrantColor(int index)
{
    // The index is not checked and must be 0 to 3; quadrants() forms it as 2 for the lower half
    // plus 1 for the right half.
    static const QColor colors[] = {QColor(230, 20, 20), QColor(20, 200, 40), QColor(30, 40, 220), QColor(240, 230, 30)};
    return colors[index];
}

QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // With an odd size the middle row or column belongs to the lower or right half: a width of 5
    // gives two columns on the left and three on the right.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, quadrantColor((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)).rgb());
    return image;
}

QImage storedFor(const QImage& upright, int o)
{
    const int uw = upright.width(), uh = upright.height();
    // Orientations 5 to 8 exchange rows and columns, so the stored picture has width and height
    // swapped.
    const bool swap = o >= 5;
    const int sw = swap ? uh : uw, sh = swap ? uw : uh;
    QImage stored(sw, sh, QImage::Format_RGB32);
    for (int y = 0; y < uh; ++y) {
        for (int x = 0; x < uw; ++x) {
            // (sx, sy) is where the upright pixel (x, y) is stored. For orientation 8 and an 80 x
            // 40 picture, (0, 0) goes to (39, 0) and (79, 0) to (39, 79). Each mapping is one to
            // one, so every pixel of the uninitialised image gets written; orientation 1 takes the
            // default and copies.
            int sx = x, sy = y;
            switch (o) {
            case 2: sx = sw - 1 - x; break;
            case 3: sx = sw - 1 - x; sy = sh - 1 - y; break;
            case 4: sy = sh - 1 - y; break;
            case 5: sx = y; sy = x; break;                      // row 0 left, column 0 top
            case 6: sx = y; sy = sh - 1 - x; break;             // row 0 right, column 0 top
            case 7: sx = uh - 1 - y; sy = uw - 1 - x; break;    // row 0 right, column 0 bottom
            case 8: sx = uh - 1 - y; sy = x; break;             // row 0 left, column 0 bottom
            default: break;
            }
            stored.setPixel(sx, sy, upright.pixel(x, y));
        }
    }
    return stored;
}

QImage photoLike(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the same arguments draw the same picture again. The order of the rng
    // calls is part of that: an added or moved call changes everything drawn after it.
    QRandomGenerator rng(seed);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(70 + int(seed * 13 % 60), 120, 190));
    sky.setColorAt(1, QColor(230, 200, 140));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor(rng.bounded(256), rng.bounded(256), rng.bounded(256), 200));
        p.setPen(Qt::NoPen);
        // The lower limit of 2 keeps the range usable for narrow pictures, where width / 6 may be
        // 0.
        const int r = int(rng.bounded(std::max(2, width / 6)));
        p.drawEllipse(QPoint(rng.bounded(width), rng.bounded(height)), r, r);
    }
    // Painting has to be finished before the loop below writes to the pixels directly.
    p.end();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // bounded(13) yields 0 to 12, so n runs from -6 to 6. The same n goes to all three
            // channels, which varies brightness and, apart from clamping, leaves the colour
            // differences alone.
            const int n = int(rng.bounded(13)) - 6;
            const QRgb c = row[x];
            row[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                          std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return image;
}

QByteArray plainJpeg(const QImage& source, int quality, bool progressive)
{
    // TJPF_BGRX below expects the bytes blue, green, red, unused, which is how RGB32 lies in
    // memory on a little-endian machine.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                               TJPF_BGRX, &out, &size, TJSAMP_444, quality,
                               progressive ? TJFLAG_PROGRESSIVE : 0);
    // The bytes are copied before tjFree releases TurboJPEG's buffer. A failed compression gives
    // an empty array.
    QByteArray result = rc == 0 ? QByteArray(reinterpret_cast<const char*>(out), qsizetype(size)) : QByteArray();
    tjFree(out);
    tjDestroy(tj);
    return result;
}

namespace {

void addAscii(ExifData* data, ExifIfd ifd, ExifTag tag, const QString& text)
{
    // The entry frees its data through the ExifMem it was created with, so the text has to be
    // allocated from the same one.
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    // EXIF ASCII values include the closing NUL in their count: the 19 characters of a date and
    // time become 20 components.
    const QByteArray bytes = text.toLatin1() + '\0';
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(bytes.size())));
    std::memcpy(entry->data, bytes.constData(), size_t(bytes.size()));
    entry->size = unsigned(bytes.size());
    entry->components = static_cast<unsigned long>(bytes.size());
    entry->format = EXIF_FORMAT_ASCII;
    entry->tag = tag;
    exif_content_add_entry(data->ifd[ifd], entry);
    // The IFD now holds its own reference to the entry, and the entry one to mem, so dropping the
    // local ones leaves both owned by data.
    exif_entry_unref(entry);
    exif_mem_unref(mem);
}

quint32 crc32(const QByteArray& bytes)
{
    // The CRC-32 that PNG uses, bit by bit: the register starts with all bits set and is inverted
    // at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray riffChunk(const QByteArray& fourcc, const QByteArray& payload)
{
    QByteArray chunk = fourcc + le32(quint32(payload.size())) + payload;
    // RIFF chunks start at even offsets. The padding byte is not counted in the size field: a
    // payload of 5 bytes is recorded as 5 and takes 14 bytes with header and padding.
    if (payload.size() & 1)
        chunk.append('\0');
    return chunk;
}

QByteArray writeWithQt(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    // An exception makes a missing Qt format plugin show up as a test failure with Qt's own
    // message instead of as empty data.
    if (!writer.write(image))
        throw std::runtime_error(writer.errorString().toStdString());
    return bytes;
}

} // namespace

QByteArray exifBlock(int orientation, const QString& dateTimeOriginal, const QString& offset)
{
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
    if (orientation > 0) {
        ExifEntry* entry = exif_entry_new();
        // The entry must be in its IFD before it is initialised, because libexif finds the byte
        // order through the parent.
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
        exif_entry_unref(entry);
    }
    if (!dateTimeOriginal.isEmpty())
        addAscii(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, dateTimeOriginal);
    if (!offset.isEmpty())
        addAscii(data, EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL, offset);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    // libexif allocates the output and puts the "Exif\0\0" prefix in front of the TIFF data; the
    // mid(6) calls further down rely on that prefix.
    exif_data_save_data(data, &bytes, &size);
    QByteArray block(reinterpret_cast<const char*>(bytes), int(size));
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

QByteArray withExif(const QByteArray& jpeg, const QByteArray& exif)
{
    QByteArray segment("\xFF\xE1", 2);
    // The big-endian segment length includes its own two bytes: a block of 300 bytes is written as
    // 302, or 01 2E. With 16 bits for the length, exif may have at most 65533 bytes.
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray png(const QImage& image) { return writeWithQt(image, "png"); }

QByteArray pngWithExif(const QByteArray& png, const QByteArray& exif)
{
    const QByteArray tiff = exif.mid(6);   // eXIf holds the TIFF data without "Exif\0\0"
    const QByteArray body = QByteArray("eXIf") + tiff;
    // In a PNG chunk the length counts the data alone, while the CRC covers type and data.
    const QByteArray chunk = be32(quint32(tiff.size())) + body + be32(crc32(body));
    // Signature, then length and type of IHDR, its 13 data bytes and its CRC: 33 bytes in all.
    const int afterIhdr = 8 + 8 + 13 + 4;
    return png.left(afterIhdr) + chunk + png.mid(afterIhdr);
}

QByteArray webp(const QImage& image) { return writeWithQt(image, "webp"); }

QByteArray webpWithExif(const QByteArray& webp, QSize size, const QByteArray& exif)
{
    // The input must be in the simple layout; a file that already has a VP8X chunk would end up
    // with two.
    const QByteArray imageChunk = webp.mid(12);   // after "RIFF" size "WEBP": one VP8/VP8L chunk
    QByteArray vp8x(10, '\0');
    vp8x[0] = char(0x08);   // EXIF present
    // VP8X stores each dimension minus one in 24 bits, low byte first: a width of 320 becomes 319,
    // or 3F 01 00. The size is taken from the caller, not read from webp, so it has to match the
    // picture.
    const quint32 w = quint32(size.width() - 1), h = quint32(size.height() - 1);
    vp8x[4] = char(w & 0xFF), vp8x[5] = char((w >> 8) & 0xFF), vp8x[6] = char((w >> 16) & 0xFF);
    vp8x[7] = char(h & 0xFF), vp8x[8] = char((h >> 8) & 0xFF), vp8x[9] = char((h >> 16) & 0xFF);
    const QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) + imageChunk + riffChunk("EXIF", exif.mid(6));
    // The RIFF size counts from "WEBP" onwards, without the eight bytes in front of it.
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// heic() and heicGrid() depend on this encoder, so ask here before calling them.
bool canEncodeHeic()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

bool canEncodeAvif()
{
    return heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

namespace {
heif_error appendBytes(heif_context*, const void* data, size_t size, void* user)
{
    // user is the QByteArray that encodeHeif passes to heif_context_write; appending keeps the
    // output whole even if it arrives in several pieces.
    static_cast<QByteArray*>(user)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}
} // namespace

namespace {
QByteArray encodeHeif(const QImage& source, heif_compression_format format, int orientation, const QByteArray& exif)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(ctx, format, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* img = nullptr;
    heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, image.width(), image.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Rows are copied one at a time because the strides may differ: QImage pads each row to a
    // multiple of four bytes, and libheif chooses its own stride.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + y * stride, image.constScanLine(y), size_t(image.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    // libheif numbers its orientations 1 to 8 as EXIF does, so a cast is enough. The pixels
    // themselves are encoded as given.
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    heif_error err = heif_context_encode_image(ctx, img, encoder, options, &handle);
    // The metadata is attached to the encoded image through its handle, so this has to come after
    // encoding and before the handle is released.
    if (err.code == heif_error_Ok && !exif.isEmpty())
        err = heif_context_add_exif_metadata(ctx, handle, exif.constData(), int(exif.size()));
    if (handle)
        heif_image_handle_release(handle);
    // Stays empty when encoding or adding the EXIF data failed.
    QByteArray bytes;
    if (err.code == heif_error_Ok) {
        heif_writer writer{1, appendBytes};
        heif_context_write(ctx, &writer, &bytes);
    }
    heif_encoding_options_free(options);
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return bytes;
}
} // namespace

QByteArray heic(const QImage& image, int orientation, const QByteArray& exif)
{
    return encodeHeif(image, heif_compression_HEVC, orientation, exif);
}

QByteArray avif(const QImage& image, int orientation)
{
    return encodeHeif(image, heif_compression_AV1, orientation, {});
}

namespace {

// `value` in `bytes` (at most 8) big-endian bytes.
QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    // Goes from the highest byte down to the lowest; bigEndian(300, 2) gives 01 2C. Bits above the
    // requested width are dropped.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
    return out;
}

QByteArray box(const char* type, const QByteArray& payload)
{
    // The size field includes the eight header bytes, so the 8 bytes of grid data make a box of
    // 16. type must have four characters.
    return bigEndian(quint64(8 + payload.size()), 4) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, int version, const QByteArray& payload)
{
    // A full box puts one version byte and three flag bytes, here 0, ahead of its payload.
    return box(type, bigEndian(quint64(version), 1) + bigEndian(0, 3) + payload);
}

// The first box of `type` in `file`, header included (found by its type's bytes).
QByteArray findBox(const QByteArray& file, const char* type)
{
    // The size field lies in the four bytes before the type. The type must occur in the file, and
    // its first occurrence must be the real box.
    const qsizetype at = file.indexOf(QByteArray(type, 4)) - 4;
    const qsizetype size = qsizetype(quint8(file[at]) << 24 | quint8(file[at + 1]) << 16 | quint8(file[at + 2]) << 8
                                     | quint8(file[at + 3]));
    return file.mid(at, size);
}

} // namespace

QByteArray heicGrid(const QImage& tile, int columns, int rows, QSize declared, QSize output)
{
    const QByteArray single = heic(tile);
    const QByteArray hvcC = findBox(single, "hvcC");
    const QByteArray tileData = findBox(single, "mdat").mid(8);
    const int cells = columns * rows;
    // Version and flags 0 select 16-bit output sizes. Rows and columns are stored minus one, so 3
    // columns by 2 rows begin 00 00 01 02.
    const QByteArray gridData = bigEndian(0, 2) + bigEndian(quint64(rows - 1), 1) + bigEndian(quint64(columns - 1), 1)
                                + bigEndian(quint64(output.width()), 2) + bigEndian(quint64(output.height()), 2);
    const auto ispe = [](QSize s) {
        return fullBox("ispe", 0, bigEndian(quint64(s.width()), 4) + bigEndian(quint64(s.height()), 4));
    };
    const auto infe = [](int id, const char* type) {
        return fullBox("infe", 2, bigEndian(quint64(id), 2) + bigEndian(0, 2) + QByteArray(type, 4) + QByteArray(1, '\0'));
    };
    // Item 1 is the grid: its data in 'idat', its one property its size. Items 2.. are the cells'
    // tiles: each with its own copy of the tile's data in 'mdat', properties: the decoder
    // configuration (essential) and the tile's size.
    QByteArray items = infe(1, "grid");
    // One 'dimg' reference leads from item 1 to all cells; the order of the ids is the order in
    // which the grid is filled, row by row.
    QByteArray references = bigEndian(1, 2) + bigEndian(quint64(cells), 2);
    // Properties are numbered from 1 by their place in 'ipco': 1 is hvcC, 2 the tile's size, 3 the
    // declared size. The grid gets number 3, so reordering 'ipco' means changing these numbers
    // too.
    QByteArray associations = bigEndian(1, 2) + bigEndian(1, 1) + bigEndian(3, 1);
    for (int i = 0; i < cells; ++i) {
        items += infe(2 + i, "hvc1");
        references += bigEndian(quint64(2 + i), 2);
        // 0x81 is property 1 with the essential bit 0x80 set.
        associations += bigEndian(quint64(2 + i), 2) + bigEndian(2, 1) + bigEndian(0x81, 1) + bigEndian(2, 1);
    }
    const auto meta = [&](qint64 dataOffset) {
        // 0x44 selects four-byte offsets and lengths, and the 0 after it means no base offset or
        // index. The grid's entry uses construction method 1, which counts its offset from the
        // start of 'idat'; that field needs version 1 of 'iloc'.
        QByteArray locations = bigEndian(0x44, 1) + bigEndian(0, 1) + bigEndian(quint64(1 + cells), 2)
                               + bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(0, 4)
                               + bigEndian(quint64(gridData.size()), 4);
        // Construction method 0 means offsets from the start of the file. Cell i starts i tile
        // lengths behind dataOffset, matching the repeated data in 'mdat'.
        for (int i = 0; i < cells; ++i)
            locations += bigEndian(quint64(2 + i), 2) + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(1, 2)
                         + bigEndian(quint64(dataOffset + i * tileData.size()), 4) + bigEndian(quint64(tileData.size()), 4);
        const QByteArray ipco = box("ipco", hvcC + ispe(tile.size()) + ispe(declared));
        return fullBox("meta", 0,
                       fullBox("hdlr", 0, bigEndian(0, 4) + "pict" + QByteArray(12, '\0') + QByteArray(1, '\0'))
                           + fullBox("pitm", 0, bigEndian(1, 2))
                           + fullBox("iinf", 0, bigEndian(quint64(1 + cells), 2) + items)
                           + fullBox("iref", 0, box("dimg", references)) + fullBox("iloc", 1, locations)
                           + box("idat", gridData) + box("iprp", ipco + fullBox("ipma", 0, bigEndian(quint64(1 + cells), 4) + associations)));
    };
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + bigEndian(0, 4) + "mif1heic");
    // The offset depends on the size of 'meta', which itself contains offsets. They are always
    // four bytes wide, so meta(0) has the final size; the 8 skips the header of 'mdat'.
    const qint64 dataOffset = ftyp.size() + meta(0).size() + 8;
    return ftyp + meta(dataOffset) + box("mdat", tileData.repeated(cells));
}

QColor meanColor(const QImage& image, int cx, int cy, int w, int h)
{
    long r = 0, g = 0, b = 0, n = 0;
    // Both ends are included, so a size of 5 covers five pixels and so does 4. Pixels outside the
    // picture are left out of the mean, and a block entirely outside gives an invalid QColor.
    for (int y = cy - h / 2; y <= cy + h / 2; ++y)
        for (int x = cx - w / 2; x <= cx + w / 2; ++x)
            if (image.valid(x, y)) {
                const QRgb c = image.pixel(x, y);
                r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
            }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool colorNear(const QColor& a, const QColor& b, int tolerance)
{
    // Each channel has to be within the tolerance by itself; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int dr = qRed(p[col]) - qRed(q[col]), dg = qGreen(p[col]) - qGreen(q[col]),
                      db = qBlue(p[col]) - qBlue(q[col]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    // The mean is taken over all three channels of all pixels. An mse of 1 gives about 48.1 dB;
    // identical pictures, for which the formula would divide by zero, count as 99.
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace testimg
