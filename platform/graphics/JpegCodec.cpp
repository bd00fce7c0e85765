/*
 * Decodes JPEG through TurboJPEG and encodes it through the libjpeg API. Decoding reads the
 * header, checks the limits, picks the smallest reduced scale that still covers the requested
 * minimum, and fills a 32-bit image, with CMYK data going through a separate buffer. Encoding
 * hands rows to libjpeg, whose fatal errors jump back into runEncoder; encodeJpeg keeps the Qt
 * objects outside that jump and does the cleanup for both outcomes.
 */
#include "JpegCodec.h"

#include "CHandles.h"
#include "ImageIO.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace graphics_detail {
namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 is stored as B, G, R, X bytes here");

void fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
}

// Each thread creates one decompressor on first use and keeps it until the thread ends. A handle
// holds the state and last error of its current operation, so it must not be shared between
// threads.
tjhandle decompressor()
{
    thread_local TjHandle handle(tjInitDecompress());
    return handle.get();
}

// Adobe CMYK JPEGs store inverted ink values; multiply out to RGB.
QImage cmykToRgb(const std::vector<unsigned char>& cmyk, int width, int height)
{
    QImage out = newImage(QSize(width, height), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = cmyk.data() + size_t(y) * size_t(width) * 4;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x, src += 4) {
            const int k = src[3];
            // With inverted inks 255 means no ink, so a channel is simply ink times black: 200
            // with k = 128 gives 25600 / 255 = 100.
            dst[x] = qRgb(src[0] * k / 255, src[1] * k / 255, src[2] * k / 255);
        }
    }
    return out;
}

// --- libjpeg encoder ------------------------------------------------------------------------

struct ErrorManager {
    // Must stay the first member: libjpeg holds a pointer to `pub`, and onJpegError casts it back
    // to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler not return, and its default one exits the process. The
// message is formatted before the jump, while the error details are at hand.
[[noreturn]] void onJpegError(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Replaces the default handler, which prints to stderr.
void onJpegMessage(j_common_ptr) {}

// Everything the encoder touches lives here, so nothing with a destructor sits between setjmp
// and a longjmp out of libjpeg.
struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char* buffer;
    unsigned long size;
};

bool runEncoder(EncodeState* s, const uchar* pixels, qsizetype stride, int width, int height, bool gray,
                int quality)
{
    // The error manager must be in place before jpeg_create_compress, which can itself fail, and
    // the jump target must be set before any call that may raise an error.
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = onJpegError;
    s->err.pub.output_message = onJpegMessage;
    if (setjmp(s->err.jump))
        return false;
    jpeg_create_compress(&s->cinfo);
    jpeg_mem_dest(&s->cinfo, &s->buffer, &s->size);
    s->cinfo.image_width = JDIMENSION(width);
    s->cinfo.image_height = JDIMENSION(height);
    s->cinfo.input_components = gray ? 1 : 4;
    s->cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    // The defaults are derived from in_color_space, so it has to be set first; the calls and
    // fields below then override them.
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, quality, TRUE);   // TRUE: 8-bit tables, baseline
    s->cinfo.optimize_coding = TRUE;
    s->cinfo.dct_method = JDCT_ISLOW;
    // Below quality 90 the doubled luma factors leave one sample of each chroma component per 2 x
    // 2 pixels. Grayscale has a single component, so entries 1 and 2 must not be touched for it.
    if (!gray) {
        const int luma = quality >= 90 ? 1 : 2;   // 4:4:4 or 4:2:0
        s->cinfo.comp_info[0].h_samp_factor = luma;
        s->cinfo.comp_info[0].v_samp_factor = luma;
        for (int c = 1; c < 3; ++c) {
            s->cinfo.comp_info[c].h_samp_factor = 1;
            s->cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&s->cinfo, TRUE);
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which drives the loop. The cast only
        // satisfies the API's non-const row type; the encoder reads the pixels.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + qsizetype(s->cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    return true;
}

} // namespace

// Tries ever smaller scales and stops at the first that falls short on either side. For 4000 x
// 3000 and a minimum of 1000 x 700, 1/4 gives 1000 x 750 and passes while 1/8 gives 500 x 375, so
// 1/4 is used. TJSCALED rounds up: 1001 halves to 501.
QSize jpegScaledSize(QSize stored, QSize minimumSize)
{
    if (!minimumSize.isValid() || minimumSize.isEmpty())
        return stored;
    // The reduced inverse DCTs with fast (SIMD) paths: 1/2, 1/4, 1/8.
    QSize best = stored;
    for (const int denom : {2, 4, 8}) {
        const tjscalingfactor f{1, denom};
        const QSize scaled(TJSCALED(stored.width(), f), TJSCALED(stored.height(), f));
        if (scaled.width() < minimumSize.width() || scaled.height() < minimumSize.height())
            break;
        best = scaled;
    }
    return best;
}

QImage decodeJpeg(QByteArrayView data, QSize minimumSize, QString* error)
{
    tjhandle handle = decompressor();
    if (!handle) {
        fail(error, QStringLiteral("JPEG decoder unavailable"));
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto length = static_cast<unsigned long>(data.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes, length, &width, &height, &subsamp, &colorspace) != 0) {
        fail(error, QStringLiteral("JPEG header: ") + QString::fromUtf8(tjGetErrorStr2(handle)));
        return {};
    }
    // Checked here from the data's own header, before any pixel memory is allocated, so the limit
    // does not depend on the caller having probed.
    if (width <= 0 || height <= 0 || width > ImageDecoding::kMaxSide || height > ImageDecoding::kMaxSide
        || qint64(width) * height > ImageDecoding::kMaxPixels) {
        fail(error, QStringLiteral("JPEG size %1 x %2 exceeds the decode limit").arg(width).arg(height));
        return {};
    }
    const QSize out = jpegScaledSize(QSize(width, height), minimumSize);

    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    QImage image;
    std::vector<unsigned char> cmykPixels;
    unsigned char* target = nullptr;
    int pitch = 0;
    // TurboJPEG can decode CMYK and YCCK only to CMYK pixels, so these take a 4-byte-per-pixel
    // buffer and are converted afterwards.
    if (cmyk) {
        cmykPixels.resize(size_t(out.width()) * size_t(out.height()) * 4);
        target = cmykPixels.data();
        pitch = out.width() * 4;
    } else {
        image = newImage(out, QImage::Format_RGB32);
        if (image.isNull()) {
            fail(error, QStringLiteral("out of memory for a %1 x %2 image").arg(out.width()).arg(out.height()));
            return {};
        }
        target = image.bits();
        pitch = int(image.bytesPerLine());
    }
    // Each scan of a progressive JPEG is decoded over the whole picture, so a small file with
    // thousands of scans costs minutes; real encoders write about ten. TurboJPEG refuses more
    // than 500.
    const int rc = tjDecompress2(handle, bytes, length, target, out.width(), pitch, out.height(),
                                 cmyk ? TJPF_CMYK : TJPF_BGRA, TJFLAG_LIMITSCANS);
    if (rc != 0) {
        // libjpeg treats a stream that stops early as a warning and fills in the rest of the
        // picture, so the error code alone cannot tell it from harmless warnings; the message text
        // does.
        const QString message = QString::fromUtf8(tjGetErrorStr2(handle));
        // Warnings (stray bytes between markers and the like) still give a whole picture; a
        // stream that ends early does not.
        if (tjGetErrorCode(handle) == TJERR_FATAL || message.contains(QLatin1String("Premature end"))) {
            fail(error, QStringLiteral("JPEG data: ") + message);
            return {};
        }
    }
    return cmyk ? cmykToRgb(cmykPixels, out.width(), out.height()) : image;
}

QByteArray encodeJpeg(const QImage& source, int quality, QString* error)
{
    if (source.isNull()) {
        fail(error, QStringLiteral("no pixels to encode"));
        return {};
    }
    QImage image = source;
    const QImage::Format format = image.format();
    const bool gray = format == QImage::Format_Grayscale8;
    // Premultiplied pixels are passed on as they are: the encoder ignores the fourth byte, so
    // transparent areas come out blended over black.
    if (!gray && format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        image = convertedOnThisThread(image, QImage::Format_RGB32);
    if (image.isNull()) {
        fail(error, QStringLiteral("out of memory converting pixels"));
        return {};
    }

    // Zeroing matters: a null buffer and zero size make jpeg_mem_dest allocate its own output, and
    // jpeg_destroy_compress can tell that nothing was created if creation failed.
    EncodeState state{};
    const bool ok = runEncoder(&state, image.constBits(), image.bytesPerLine(), image.width(), image.height(),
                               gray, std::clamp(quality, 1, 100));
    QByteArray result;
    // Buffer and size are final only after jpeg_finish_compress, so they are copied on success
    // alone.
    if (ok)
        result = QByteArray(reinterpret_cast<const char*>(state.buffer), qsizetype(state.size));
    else
        fail(error, QStringLiteral("JPEG encoder: ") + QString::fromLatin1(state.err.message));
    jpeg_destroy_compress(&state.cinfo);
    std::free(state.buffer);
    return result;
}

} // namespace graphics_detail
