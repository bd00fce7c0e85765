/*
 * Reads HEIF through libheif along two paths: a probe that pulls bytes from a seekable source
 * through callbacks, and a decoder that works on data already in memory. The probe first locates
 * the media payload so that the callbacks can skip it, then takes size, alpha and EXIF from the
 * primary image and ends with a check of the coded sizes. The decoder may swap the primary image
 * for a thumbnail, checks the pixel count before decoding, and copies the result into a QImage.
 * Both initialise the library first and report failures as text.
 */
#include "HeifCodec.h"

#include "CHandles.h"
#include "HeifItemSizes.h"
#include "PixelBuffer.h"

#include <cstring>
#include <mutex>
#include <tuple>
#include <vector>

namespace graphics_detail {
namespace {

// Threads arriving together wait here until the first one has finished initialising libheif.
void initHeif()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// Returns false in every case, so a caller can set the reason and leave in one statement; a null
// `error` is accepted.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString heifMessage(const heif_error& err)
{
    return QString::fromUtf8(err.message ? err.message : "unknown libheif error");
}

// heif_reader callbacks over a ByteSource. While parsing, libheif reads the whole payload of the
// media data box into memory in one read, though a probe needs none of it (item data such as
// the EXIF block is read separately, by its own extent). So while probing, that one read of the
// whole payload is answered with zeros without touching the file; every other read is real.
struct ReaderState {
    // Not owned; it has to outlive every read libheif makes through this state.
    ByteSource* source;
    qint64 position = 0;
    qint64 skipFrom = 0;   // the media payload [skipFrom, skipTo)
    qint64 skipTo = 0;
    bool skipping = false;
};

// The payload range of the top-level 'mdat' box that follows 'meta'; empty when there is none.
std::pair<qint64, qint64> mediaPayload(ByteSource& source)
{
    qint64 pos = 0;
    bool haveMeta = false;
    // The cap on boxes bounds the walk through a file made of a great many tiny ones.
    for (int guard = 0; guard < 1000 && pos + 8 <= source.size(); ++guard) {
        // Sixteen bytes cover both header forms; a short last box may yield fewer, and eight are
        // enough for the 32-bit form.
        const QByteArray header = source.read(pos, 16);
        if (header.size() < 8)
            break;
        quint64 size = (quint64(quint8(header[0])) << 24) | (quint8(header[1]) << 16) | (quint8(header[2]) << 8)
                       | quint8(header[3]);
        qint64 headerSize = 8;
        // A 32-bit size of 1 means the real size follows in 64 bits, and 0 means the box runs to
        // the end of the file.
        if (size == 1 && header.size() >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(header[i]);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(source.size() - pos);
        }
        const QByteArray type = header.mid(4, 4);
        // A size below the header's would stop the walk from advancing properly, and one past the
        // end would give a range outside the file. Passing this check also makes the casts to
        // qint64 below lossless.
        if (size < quint64(headerSize) || size > quint64(source.size() - pos))
            break;
        if (type == "mdat" && haveMeta)
            return {pos + headerSize, pos + qint64(size)};
        if (type == "meta")
            haveMeta = true;
        pos += qint64(size);
    }
    return {0, 0};
}

int64_t readerPosition(void* user) { return static_cast<ReaderState*>(user)->position; }

int readerRead(void* data, size_t size, void* user)
{
    auto* state = static_cast<ReaderState*>(user);
    // Seeks and reads keep the position within 0..size, so the difference is not negative when
    // cast to size_t.
    if (size > size_t(state->source->size() - state->position))
        return 1;
    if (size == 0)
        return 0;   // libheif asks for nothing with no buffer at all
    const qint64 begin = state->position, end = begin + qint64(size);
    // Only an exact match is zero-filled. With a payload of 1008..6008, a read of 5000 bytes at
    // 1008 gives zeros, while 200 bytes at 1008 come from the file.
    if (state->skipping && begin == state->skipFrom && end == state->skipTo && end > begin) {
        std::memset(data, 0, size);
    } else {
        const QByteArray bytes = state->source->read(begin, qint64(size));
        if (bytes.size() != qint64(size))
            return 1;
        std::memcpy(data, bytes.constData(), size);
    }
    // Moved only after success, so a failed read leaves the position where it was.
    state->position = end;
    return 0;
}

int readerSeek(int64_t position, void* user)
{
    auto* state = static_cast<ReaderState*>(user);
    // Seeking to the very end is allowed; only an empty read succeeds from there.
    if (position < 0 || position > state->source->size())
        return 1;
    state->position = position;
    return 0;
}

// The source is complete from the start, so there is nothing to wait for: a target is either
// within its size or beyond the end for good.
heif_reader_grow_status readerWait(int64_t target, void* user)
{
    return target <= static_cast<ReaderState*>(user)->source->size() ? heif_reader_grow_status_size_reached
                                                                     : heif_reader_grow_status_size_beyond_eof;
}

const heif_reader kReader = {1, readerPosition, readerRead, readerSeek, readerWait};

bool primaryHandle(heif_context* ctx, HeifHandlePtr* out, QString* error)
{
    heif_image_handle* handle = nullptr;
    const heif_error err = heif_context_get_primary_image_handle(ctx, &handle);
    // Ownership is taken before the error check, so the handle is released on failure too.
    out->reset(handle);
    if (err.code != heif_error_Ok || !handle)
        return fail(error, QStringLiteral("HEIF has no primary image: ") + heifMessage(err));
    return true;
}

QByteArray exifBlock(heif_image_handle* handle)
{
    heif_item_id id = 0;
    // Room for one id is passed, so only the first Exif block is considered.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > (1u << 20))
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    // The block starts with a 32-bit offset to the TIFF header.
    const quint32 offset = (quint8(block[0]) << 24) | (quint8(block[1]) << 16) | (quint8(block[2]) << 8)
                           | quint8(block[3]);
    // The size is at least 4 here, so the subtraction cannot wrap. An offset of 6 skips an
    // "Exif\0\0" marker and returns from byte 10 on; an offset of 0 returns from byte 4, marker
    // included if there is one. readExif takes both forms.
    if (offset > size - 4)
        return {};
    return block.mid(4 + qsizetype(offset));
}

// Copies the pixels, so the result does not depend on the libheif image, which the caller frees.
QImage toQImage(heif_image* image, bool alpha)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0)
        return {};
    QImage out = newImage(QSize(width, height), alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by libheif's stride, which can be larger than width times bytes per
        // pixel because of padding.
        const uint8_t* src = plane + qsizetype(y) * stride;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The source has four bytes per pixel with alpha and three without, matching the chroma
        // asked for in decodeHeif. Premultiplying turns red 255 at alpha 128 into red 128.
        if (alpha) {
            for (int x = 0; x < width; ++x, src += 4)
                dst[x] = qPremultiply(qRgba(src[0], src[1], src[2], src[3]));
        } else {
            for (int x = 0; x < width; ++x, src += 3)
                dst[x] = qRgb(src[0], src[1], src[2]);
        }
    }
    return out;
}

} // namespace

bool readHeifHeader(ByteSource& source, ContainerHeader* header, QString* error)
{
    initHeif();
    header->format = ImageDecoding::Format::HEIF;
    HeifContextPtr ctx(heif_context_alloc());
    if (!ctx)
        return fail(error, QStringLiteral("out of memory"));
    // libheif keeps using this state after parsing, when exifBlock fetches the item's bytes, so it
    // must live until then.
    ReaderState state{&source};
    std::tie(state.skipFrom, state.skipTo) = mediaPayload(source);
    state.skipping = true;
    const heif_error err = heif_context_read_from_reader(ctx.get(), &kReader, &state, nullptr);
    // Cleared before the EXIF is fetched: if that item filled the whole media payload, its read
    // would match the skipped range and come back as zeros.
    state.skipping = false;
    if (err.code != heif_error_Ok)
        return fail(error, QStringLiteral("HEIF cannot be read: ") + heifMessage(err));
    HeifHandlePtr handle;
    if (!primaryHandle(ctx.get(), &handle, error))
        return false;
    header->storedSize = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    header->hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    header->exif = exifBlock(handle.get());
    if (header->storedSize.isEmpty())
        return fail(error, QStringLiteral("HEIF image has no size"));
    // Runs last, so the header is already filled in when this check fails; callers must go by the
    // return value.
    return heifItemsMatchDeclaredSizes(source, error);
}

QImage decodeHeif(QByteArrayView data, QSize minimumSize, QString* error)
{
    initHeif();
    HeifContextPtr ctx(heif_context_alloc());
    if (!ctx) {
        fail(error, QStringLiteral("out of memory"));
        return {};
    }
    // The tiles of a grid image one after another: libheif 1.15 decoding them on several threads
    // at once now and then pastes a tile's rows out of place (a 2 x 2 grid showed it in about
    // half of all decodes). Photos are decoded on several threads of our own anyway.
    heif_context_set_max_decoding_threads(ctx.get(), 0);
    // The context refers to the caller's bytes, so `data` must stay valid until decoding is done.
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), data.data(), size_t(data.size()), nullptr);
    if (err.code != heif_error_Ok) {
        fail(error, QStringLiteral("HEIF cannot be read: ") + heifMessage(err));
        return {};
    }
    HeifHandlePtr handle;
    if (!primaryHandle(ctx.get(), &handle, error))
        return {};

    // A large enough embedded thumbnail saves decoding the full image.
    if (minimumSize.isValid() && !minimumSize.isEmpty()) {
        const int count = heif_image_handle_get_number_of_thumbnails(handle.get());
        std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
        if (count > 0)
            heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), ids.data(), count);
        for (const heif_item_id id : ids) {
            heif_image_handle* thumb = nullptr;
            if (heif_image_handle_get_thumbnail(handle.get(), id, &thumb).code != heif_error_Ok)
                continue;
            HeifHandlePtr thumbHandle(thumb);
            // Both sides must reach the minimum: for 256 x 256 a 320 x 240 thumbnail is passed
            // over. The first one that fits wins, even if a later one is smaller.
            if (heif_image_handle_get_width(thumb) >= minimumSize.width()
                && heif_image_handle_get_height(thumb) >= minimumSize.height()) {
                // The primary handle is released here, and the size check, alpha test and decoding
                // below then apply to the thumbnail.
                handle = std::move(thumbHandle);
                break;
            }
        }
    }

    // Widened before multiplying, since 50000 x 50000 = 2,500,000,000 does not fit an int. A
    // primary image over the limit can still succeed through its thumbnail.
    const qint64 pixels = qint64(heif_image_handle_get_width(handle.get())) * heif_image_handle_get_height(handle.get());
    if (pixels <= 0 || pixels > ImageDecoding::kMaxPixels) {
        fail(error, QStringLiteral("HEIF image size is out of range"));
        return {};
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    HeifDecodingOptionsPtr options(heif_decoding_options_alloc());
    // toQImage reads one byte per channel, so deeper images must be reduced to 8 bits. If the
    // allocation failed, the null pointer makes libheif use its defaults.
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    err = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    // Wrapped before the error check, so the image is freed on every path out.
    HeifImagePtr image(decoded);
    if (err.code != heif_error_Ok || !image) {
        fail(error, QStringLiteral("HEIF cannot be decoded: ") + heifMessage(err));
        return {};
    }
    QImage result = toQImage(image.get(), alpha);
    if (result.isNull())
        fail(error, QStringLiteral("HEIF decoded to no pixels"));
    return result;
}

} // namespace graphics_detail
