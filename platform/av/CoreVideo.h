// CoreVideo: pixel buffers and a pool of them.
//
// A pixel buffer is width × height pixels in one pixel format, in memory that stays at one
// address for the buffer's life:
//   CVPixelBufferLockBaseAddress(buffer, 0);
//   auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
//   ... CVPixelBufferGetBytesPerRow(buffer) ...
//   CVPixelBufferUnlockBaseAddress(buffer, 0);
//
// Buffers that a reader hands out hold the decoded picture as the decoder made it and turn it
// into their declared format the first time their bytes are asked for (images made from them
// read the decoded picture directly, which saves a conversion per frame).
//
// A bitmap context made on a buffer's memory (CGBitmapContextCreate on its base address) that
// draws a decoded frame, unturned, over the whole buffer keeps that frame instead of writing RGB
// bytes: the writer encodes it straight from its YUV planes. The bytes are made from it the next
// time CVPixelBufferGetBaseAddress is called, so read them through a base address taken after
// the draw (as the lock/base-address discipline asks anyway).
//
// Supported formats: kCVPixelFormatType_32ARGB, _32BGRA, _32RGBA and _422YpCbCr8_yuvs.
//
// Thread: a buffer may be passed between threads; one thread at a time writes it. Lock and
// unlock are counted but do not exclude (as on the phone: they only promise a stable address).
// Ownership: shared (CVPixelBufferRef).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using OSType = std::uint32_t;
using CVReturn = std::int32_t;
using CVOptionFlags = std::uint64_t;
using CFAllocatorRef = const void*;

inline constexpr CFAllocatorRef kCFAllocatorSystemDefault = nullptr;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

constexpr OSType fourCharCode(const char (&code)[5])
{
    return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) | (OSType(std::uint8_t(code[2])) << 8)
        | OSType(std::uint8_t(code[3]));
}

enum : OSType {
    kCVPixelFormatType_32ARGB = 0x00000020,
    kCVPixelFormatType_32BGRA = fourCharCode("BGRA"),
    kCVPixelFormatType_32RGBA = fourCharCode("RGBA"),
    kCVPixelFormatType_422YpCbCr8_yuvs = fourCharCode("yuvs"),
};

enum : CVReturn {
    kCVReturnSuccess = 0,
    kCVReturnInvalidArgument = -6661,
    kCVReturnAllocationFailed = -6662,
    kCVReturnInvalidPixelFormat = -6680,
    kCVReturnInvalidSize = -6681,
};

// The attributes dictionary of a pixel buffer or pool, as plain fields.
struct CVPixelBufferAttributes {
    std::optional<OSType> pixelFormatType;              // kCVPixelBufferPixelFormatTypeKey
    std::optional<std::int64_t> width;                  // kCVPixelBufferWidthKey
    std::optional<std::int64_t> height;                 // kCVPixelBufferHeightKey
    bool cgImageCompatibility = false;                  // kCVPixelBufferCGImageCompatibilityKey
    bool cgBitmapContextCompatibility = false;          // kCVPixelBufferCGBitmapContextCompatibilityKey
    bool openGLESCompatibility = false;                 // kCVPixelFormatOpenGLESCompatibility
    bool ioSurfaceProperties = false;                   // kCVPixelBufferIOSurfacePropertiesKey present
};

class CVPixelBuffer {
public:
    struct Storage; // the pixels; defined inside platform/av
    explicit CVPixelBuffer(std::unique_ptr<Storage> storage);
    ~CVPixelBuffer();
    CVPixelBuffer(const CVPixelBuffer&) = delete;
    CVPixelBuffer& operator=(const CVPixelBuffer&) = delete;

    Storage& storage() const { return *m_storage; }

private:
    std::unique_ptr<Storage> m_storage;
};
using CVPixelBufferRef = std::shared_ptr<CVPixelBuffer>;
using CVImageBufferRef = CVPixelBufferRef;

// A new buffer, zero-filled. kCVReturnInvalidSize for a side of 0 or an area over 8192 × 8192,
// kCVReturnInvalidPixelFormat for an unsupported format.
CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, std::size_t width, std::size_t height, OSType pixelFormatType,
                             const CVPixelBufferAttributes* attributes, CVPixelBufferRef* pixelBufferOut);
CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& buffer, CVOptionFlags unlockFlags);
// The first byte of the pixels in the declared format (null when the buffer is null or its
// picture could not be converted). Stable from then on for the buffer's life.
void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);
OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& buffer);

// A pool of same-sized buffers: a buffer returns to the pool when nobody but the pool holds it.
// Thread: any (internally locked).
class CVPixelBufferPool {
public:
    CVPixelBufferPool(std::size_t width, std::size_t height, OSType pixelFormatType);
    CVReturn createPixelBuffer(CVPixelBufferRef* out);
    std::size_t width() const { return m_width; }
    std::size_t height() const { return m_height; }
    OSType pixelFormatType() const { return m_format; }

private:
    std::size_t m_width, m_height;
    OSType m_format;
    std::mutex m_mutex;
    std::vector<CVPixelBufferRef> m_buffers;
};
using CVPixelBufferPoolRef = std::shared_ptr<CVPixelBufferPool>;

CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef allocator, const CVPixelBufferPoolRef& pool, CVPixelBufferRef* out);
