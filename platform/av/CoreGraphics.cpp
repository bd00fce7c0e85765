/*
 * Draws decoded frames into 32-bit pixel memory supplied by the caller, and into QImages.
 * CGBitmapContextCreate turns the bitmap info into a pixel format and ties the context to the
 * pixel buffer that pixelBufferAt reports for that memory, if any. CGContextDrawImage then either
 * keeps a reference to the frame in that buffer, leaving its bytes unwritten, or scales the frame
 * into the bytes at once. Code reading a buffer's bytes therefore has to call bringBytesUpToDate
 * first.
 */
#include "CoreGraphics.h"

#include "GraphicsInternals.h"
#include "PixelStorage.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<const CGColorSpace>(CGColorSpace::Model::DeviceRGB); }

CGImage::CGImage(std::size_t width, std::size_t height, std::unique_ptr<Content> content)
    : m_width(width)
    , m_height(height)
    , m_content(std::move(content))
{
}

CGImage::~CGImage() = default;

QImage CGImage::image() const
{
    QImage out(static_cast<int>(m_width), static_cast<int>(m_height), QImage::Format_RGB32);
    // An empty QImage is the failure result, here for a size QImage cannot allocate or an image
    // without a frame. Nothing is cached, so each call converts the frame again.
    if (out.isNull() || !m_content || !m_content->frame)
        return {};
    av::Scaler scaler;
    std::vector<uint8_t> scratch;
    if (!av::drawFrame(m_content->frame.get(), m_content->grid, out.bits(), static_cast<int>(out.bytesPerLine()), AV_PIX_FMT_RGB32,
                       out.width(), out.height(), scaler, scratch))
        return {};
    return out;
}

CGContext::CGContext(std::unique_ptr<Target> target)
    : m_target(std::move(target))
{
}

CGContext::~CGContext() = default;

namespace {

AVPixelFormat formatOf(CGBitmapInfo info)
{
    // The low five bits hold the alpha placement and 0x7000 masks the byte order. Little-endian
    // order reverses the four bytes of a pixel, so alpha first becomes BGRA in memory instead of
    // ARGB. Premultiplied and straight alpha map to the same format, and 16-bit orders are
    // refused.
    const uint32_t alpha = info & 0x1f;
    const uint32_t order = info & 0x7000;
    const bool little = order == kCGBitmapByteOrder32Little;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && !little)
        return AV_PIX_FMT_NONE;
    switch (alpha) {
    case kCGImageAlphaPremultipliedFirst:
    case kCGImageAlphaFirst: return little ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;
    case kCGImageAlphaNoneSkipFirst: return little ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_0RGB;
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaLast: return little ? AV_PIX_FMT_ABGR : AV_PIX_FMT_RGBA;
    case kCGImageAlphaNoneSkipLast: return little ? AV_PIX_FMT_0BGR : AV_PIX_FMT_RGB0;
    default: return AV_PIX_FMT_NONE;
    }
}

// A decoded picture in one of the planar YUV layouts the encoder's scaler reads directly.
bool isPlanarYuv(const AVFrame* frame)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Needing three components keeps planar grey pictures out; the excluded flags drop RGB,
    // palette, Bayer and hardware frames.
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER))
        && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) && desc->nb_components >= 3;
}

} // namespace

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo)
{
    const AVPixelFormat format = formatOf(bitmapInfo);
    // Rows may be padded but not short: a width of 1920 needs at least 7680 bytes per row.
    if (!data || !space || bitsPerComponent != 8 || format == AV_PIX_FMT_NONE || width == 0 || height == 0
        || bytesPerRow < width * 4 || static_cast<long long>(width) * static_cast<long long>(height) > 8192LL * 8192LL)
        return nullptr;
    auto target = std::make_unique<CGContext::Target>();
    // The pixels are not copied, so the memory must stay valid for as long as the context draws.
    target->data = static_cast<uint8_t*>(data);
    target->width = static_cast<int>(width);
    target->height = static_cast<int>(height);
    target->bytesPerRow = static_cast<int>(bytesPerRow);
    target->format = format;
    target->buffer = av::pixelBufferAt(data, target->width, target->height, target->bytesPerRow);
    return std::make_shared<CGContext>(std::move(target));
}

bool CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image)
{
    if (!context || !image || !image->content().frame)
        return false;
    CGContext::Target& t = context->target();
    const long x = std::lround(rect.origin.x), y = std::lround(rect.origin.y);
    const long w = std::lround(rect.size.width), h = std::lround(rect.size.height);
    // The rounded rect must lie wholly inside the target; a rect that sticks out is refused, not
    // clipped.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > t.width || y + h > t.height)
        return false;
    const AVFrame* source = image->content().frame.get();
    const CVPixelBufferRef buffer = t.buffer.lock();
    if (buffer) {
        CVPixelBuffer::Storage& storage = buffer->storage();
        std::lock_guard lock(storage.mutex);
        const bool whole = x == 0 && y == 0 && w == t.width && h == t.height;
        if (whole && image->content().grid.isIdentity() && isPlanarYuv(source)) {
            // A decoded frame over the whole buffer, unturned: keep it as it is; the bytes are
            // made from it only if someone asks for them, and the writer encodes it directly.
            av::FramePtr shared = av::makeFrame();
            // The new reference keeps the picture's data alive after the image is gone.
            if (!shared || av_frame_ref(shared.get(), source) < 0)
                return false;
            storage.drawnFrame = std::move(shared);
            return true;
        }
        // Drawing into part of the bytes: they must hold the picture first.
        if (!av::bringBytesUpToDate(storage))
            return false;
    }
    // y upwards: the rect's top edge is row (height − y − h) in memory.
    uint8_t* origin = t.data + (t.height - y - h) * static_cast<ptrdiff_t>(t.bytesPerRow) + x * 4;
    // With a target height of 100, y = 10 and h = 20 start at memory row 70. The scaler and
    // scratch memory belong to the target and are reused by the next draw, so one context must not
    // draw on two threads at once.
    return av::drawFrame(source, image->content().grid, origin, t.bytesPerRow, t.format, static_cast<int>(w), static_cast<int>(h), t.scaler,
                         t.scratch);
}
