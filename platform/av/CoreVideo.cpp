/*
 * Keeps each buffer's picture as an AVFrame and puts off format conversion until its bytes or row
 * size are asked for. Taking the base address converts a decoded frame, renders a pending drawn
 * frame into it, marks the bytes as handed out and records the address in a process-wide book.
 * pixelBufferAt uses that book to get from a raw pointer back to its buffer. Each storage has its
 * own mutex and the book another; the two are taken one after the other, not nested.
 */
#include "CoreVideo.h"

#include "FrameConversion.h"
#include "FrameRenderer.h"
#include "PixelStorage.h"
#include "StreamDecoder.h"

#include <cstring>
#include <map>

namespace av {

// All four supported formats are packed into one plane, which is why data[0] and linesize[0] are
// enough to describe the bytes elsewhere.
AVPixelFormat pixelFormatOf(OSType format)
{
    switch (format) {
    case kCVPixelFormatType_32ARGB: return AV_PIX_FMT_ARGB;
    case kCVPixelFormatType_32BGRA: return AV_PIX_FMT_BGRA;
    case kCVPixelFormatType_32RGBA: return AV_PIX_FMT_RGBA;
    case kCVPixelFormatType_422YpCbCr8_yuvs: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_NONE;
    }
}

// `format` is what the buffer declares and may differ from the frame's own format; materialize()
// settles the difference later. The frame must not be null, and its size is read before it is
// moved away.
CVPixelBufferRef pixelBufferWithFrame(FramePtr frame, OSType format)
{
    auto storage = std::make_unique<CVPixelBuffer::Storage>();
    storage->format = format;
    storage->width = frame->width;
    storage->height = frame->height;
    storage->frame = std::move(frame);
    return std::make_shared<CVPixelBuffer>(std::move(storage));
}

namespace {

// Base addresses handed out, so that a bitmap context made on a buffer's memory can find it.
struct AddressBook {
    std::mutex mutex;
    // Weak references, so being listed here does not keep a buffer alive.
    std::map<const void*, std::weak_ptr<CVPixelBuffer>> buffers;
};

AddressBook& addressBook()
{
    static AddressBook book;
    return book;
}

} // namespace

CVPixelBufferRef pixelBufferAt(const void* data, int width, int height, int bytesPerRow)
{
    if (!data)
        return nullptr;
    // Declared outside the book's lock: if this becomes the last reference, the buffer's
    // destructor locks the same mutex, which would deadlock inside the block.
    CVPixelBufferRef buffer;
    {
        AddressBook& book = addressBook();
        std::lock_guard lock(book.mutex);
        const auto it = book.buffers.find(data);
        if (it == book.buffers.end())
            return nullptr;
        buffer = it->second.lock();
    }
    if (!buffer)
        return nullptr;
    auto& s = buffer->storage();
    std::lock_guard lock(s.mutex);
    // The whole layout has to match, not just the address. A context covering only the top half of
    // a buffer starts at the same byte but has another height, so it gets null.
    const bool same = s.frame && s.frame->data[0] == data && s.width == width && s.height == height && s.frame->linesize[0] == bytesPerRow;
    return same ? buffer : nullptr;
}

// Call with s.mutex held and after materialize(): the drawn frame is rendered into s.frame in
// whatever format that frame has at the time.
bool bringBytesUpToDate(CVPixelBuffer::Storage& s)
{
    if (!s.drawnFrame)
        return true;
    Scaler scaler;
    std::vector<uint8_t> scratch;
    const bool ok = drawFrame(s.drawnFrame.get(), GridTransform {}, s.frame->data[0], s.frame->linesize[0],
                              static_cast<AVPixelFormat>(s.frame->format), s.width, s.height, scaler, scratch);
    s.drawnFrame.reset();
    return ok;
}

} // namespace av

CVPixelBuffer::CVPixelBuffer(std::unique_ptr<Storage> storage)
    : m_storage(std::move(storage))
{
}

CVPixelBuffer::~CVPixelBuffer()
{
    // A buffer whose address was never handed out has no entry, so the shared book need not be
    // locked.
    if (!m_storage->bytesHandedOut || !m_storage->frame)
        return;
    auto& book = av::addressBook();
    std::lock_guard lock(book.mutex);
    const auto it = book.buffers.find(m_storage->frame->data[0]);
    // The dying buffer's own weak reference has already expired here. An entry that is still live
    // belongs to another buffer registered under that address and must stay.
    if (it != book.buffers.end() && it->second.expired())
        book.buffers.erase(it);
}

CVReturn CVPixelBufferCreate(CFAllocatorRef, std::size_t width, std::size_t height, OSType pixelFormatType,
                             const CVPixelBufferAttributes*, CVPixelBufferRef* pixelBufferOut)
{
    if (!pixelBufferOut)
        return kCVReturnInvalidArgument;
    // Cleared before the checks, so a failed call leaves null rather than the caller's earlier
    // buffer.
    pixelBufferOut->reset();
    const AVPixelFormat format = av::pixelFormatOf(pixelFormatType);
    if (format == AV_PIX_FMT_NONE)
        return kCVReturnInvalidPixelFormat;
    // The area is limited, not the sides: with the limit of 8192 × 8192, a 16384 × 4096 buffer is
    // just accepted.
    if (width == 0 || height == 0 || static_cast<long long>(width) * static_cast<long long>(height) > av::kMaxFrameArea)
        return kCVReturnInvalidSize;
    av::FramePtr frame = av::makeFrame();
    if (!frame)
        return kCVReturnAllocationFailed;
    frame->format = format;
    frame->width = static_cast<int>(width);
    frame->height = static_cast<int>(height);
    // Rows are padded to a multiple of 64 bytes, so 10 BGRA pixels take more than their 40 bytes.
    // Step through rows by linesize, not by width.
    if (av_frame_get_buffer(frame.get(), 64) < 0)
        return kCVReturnAllocationFailed;
    // av_frame_get_buffer leaves the memory uninitialised; the padding is cleared along with the
    // pixels.
    for (int row = 0; row < frame->height; ++row)
        std::memset(frame->data[0] + static_cast<std::ptrdiff_t>(row) * frame->linesize[0], 0, static_cast<size_t>(frame->linesize[0]));
    *pixelBufferOut = av::pixelBufferWithFrame(std::move(frame), pixelFormatType);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags)
{
    if (!buffer)
        return kCVReturnInvalidArgument;
    std::lock_guard lock(buffer->storage().mutex);
    ++buffer->storage().lockCount;
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags)
{
    if (!buffer)
        return kCVReturnInvalidArgument;
    std::lock_guard lock(buffer->storage().mutex);
    // An unlock without a matching lock is reported instead of taking the count below zero.
    if (buffer->storage().lockCount == 0)
        return kCVReturnInvalidArgument;
    --buffer->storage().lockCount;
    return kCVReturnSuccess;
}

namespace {

// Turns a decoded picture into the declared format (once).
bool materialize(CVPixelBuffer::Storage& s)
{
    // Callers hold s.mutex. The converted frame replaces s.frame only at the end, so when
    // allocation or context setup fails the decoded picture is kept and the next call tries again.
    const AVPixelFormat declared = av::pixelFormatOf(s.format);
    if (s.frame->format == declared)
        return true;
    av::FramePtr converted = av::makeFrame();
    converted->format = declared;
    converted->width = s.width;
    converted->height = s.height;
    if (av_frame_get_buffer(converted.get(), 64) < 0)
        return false;
    av::SwsContextPtr sws(sws_getContext(s.width, s.height, static_cast<AVPixelFormat>(s.frame->format), s.width, s.height, declared,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        return false;
    // The colour settings have to be in the context before sws_scale runs, since they govern that
    // conversion.
    av::applyColorDetails(sws.get(), s.frame.get(), declared, s.height);
    sws_scale(sws.get(), s.frame->data, s.frame->linesize, 0, s.height, converted->data, converted->linesize);
    av_frame_copy_props(converted.get(), s.frame.get());
    // Drops only this buffer's reference to the decoded frame; bitmaps made earlier hold their own
    // and still read it.
    s.frame = std::move(converted);
    return true;
}

} // namespace

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer)
{
    if (!buffer)
        return nullptr;
    auto& s = buffer->storage();
    void* data = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // The order matters: the pending frame must be drawn into the converted memory whose
        // address is returned below.
        if (!materialize(s) || !av::bringBytesUpToDate(s))
            return nullptr;
        // From here on the caller can write the pixels at any time, so createCGImage copies the
        // frame instead of sharing it.
        s.bytesHandedOut = true;
        data = s.frame->data[0];
    }
    auto& book = av::addressBook();
    std::lock_guard lock(book.mutex);
    book.buffers[data] = buffer;
    return data;
}

std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer)
{
    if (!buffer)
        return 0;
    auto& s = buffer->storage();
    std::lock_guard lock(s.mutex);
    // Converts first, because the row size of a decoded frame belongs to a different pixel layout.
    return materialize(s) ? static_cast<std::size_t>(s.frame->linesize[0]) : 0;
}

std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? static_cast<std::size_t>(buffer->storage().width) : 0; }
std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? static_cast<std::size_t>(buffer->storage().height) : 0; }
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer) { return buffer ? buffer->storage().format : 0; }

CVPixelBufferPool::CVPixelBufferPool(std::size_t width, std::size_t height, OSType pixelFormatType)
    : m_width(width)
    , m_height(height)
    , m_format(pixelFormatType)
{
}

CVReturn CVPixelBufferPool::createPixelBuffer(CVPixelBufferRef* out)
{
    std::lock_guard lock(m_mutex);
    for (const CVPixelBufferRef& buffer : m_buffers) {
        // A reused buffer keeps its earlier pixels; only a new one is zero-filled. If three
        // buffers are held at once the pool grows to three, and it does not shrink afterwards.
        if (buffer.use_count() == 1) { // only the pool holds it: free
            *out = buffer;
            return kCVReturnSuccess;
        }
    }
    CVPixelBufferRef fresh;
    const CVReturn rc = CVPixelBufferCreate(kCFAllocatorDefault, m_width, m_height, m_format, nullptr, &fresh);
    if (rc != kCVReturnSuccess)
        return rc;
    // The pool keeps its own reference, so the count is at least 2 until the caller lets go.
    m_buffers.push_back(fresh);
    *out = std::move(fresh);
    return kCVReturnSuccess;
}

CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef, const CVPixelBufferPoolRef& pool, CVPixelBufferRef* out)
{
    if (!pool || !out)
        return kCVReturnInvalidArgument;
    return pool->createPixelBuffer(out);
}
