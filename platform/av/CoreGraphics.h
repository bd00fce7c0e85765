// CoreGraphics: colour spaces, bitmap images and bitmap drawing contexts.
//
//   auto space = CGColorSpaceCreateDeviceRGB();
//   auto context = CGBitmapContextCreate(data, w, h, 8, bytesPerRow, space, kCGImageAlphaNoneSkipFirst);
//   CGContextDrawImage(context, CGRectMake(0, 0, w, h), image);   // writes the pixels into `data`
//
// Coordinates of a context put the origin at the lower left, y upwards; the first row in
// memory is the top of the picture.
//
// A CGImage is immutable. One made by a CIContext keeps the recipe (a decoded frame and its
// quarter-turn/mirror transform) and is rendered when it is drawn or its pixels are asked for,
// in one pass from the decoded frame to the destination.
//
// Thread: images any; a context is used by one thread at a time. Ownership: shared
// (CGImageRef, CGContextRef, CGColorSpaceRef); a context does not own the memory it draws
// into: that memory must outlive it.
#pragma once

#include "CGGeometry.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

using CGBitmapInfo = std::uint32_t;
enum CGImageAlphaInfo : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
};
enum : std::uint32_t {
    kCGBitmapByteOrderDefault = 0,
    kCGBitmapByteOrder32Little = 2u << 12,
    kCGBitmapByteOrder32Big = 4u << 12,
};

class CGColorSpace {
public:
    enum class Model { DeviceRGB };
    explicit CGColorSpace(Model model)
        : m_model(model)
    {
    }
    Model model() const { return m_model; }

private:
    Model m_model;
};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

class CGImage {
public:
    struct Content; // defined inside platform/av
    CGImage(std::size_t width, std::size_t height, std::unique_ptr<Content> content);
    ~CGImage();
    std::size_t width() const { return m_width; }
    std::size_t height() const { return m_height; }
    const Content& content() const { return *m_content; }
    // The pixels as a QImage (Format_RGB32); null when they cannot be rendered.
    QImage image() const;

private:
    std::size_t m_width;
    std::size_t m_height;
    std::unique_ptr<Content> m_content;
};
using CGImageRef = std::shared_ptr<const CGImage>;

inline std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }

class CGContext {
public:
    struct Target; // defined inside platform/av
    explicit CGContext(std::unique_ptr<Target> target);
    ~CGContext();
    Target& target() { return *m_target; }

private:
    std::unique_ptr<Target> m_target;
};
using CGContextRef = std::shared_ptr<CGContext>;

// A context drawing into `data` (width × height pixels, `bytesPerRow` apart). Supported: 8 bits
// per component, 4 bytes per pixel, device RGB, the alpha infos First/Last (premultiplied or
// skipped) in either 32-bit byte order. Null for anything else or a null `data`.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
// Draws `image` scaled into `rect` (whole pixels inside the context; other rects are ignored).
// Returns false when nothing could be drawn (the platform's call returns nothing; the result
// is for callers that want to know).
bool CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image);
