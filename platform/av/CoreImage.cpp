/*
 * Turns a pixel buffer into a bitmap without rendering it. An image pairs the buffer with an
 * accumulated transform; createCGImage reduces that transform to a grid form and stores it beside
 * a reference to the frame. Refused input comes back as null, so test each result before chaining
 * the next call.
 */
#include "CoreImage.h"

#include "GraphicsInternals.h"
#include "PixelStorage.h"

#include <cmath>

std::shared_ptr<EAGLContext> EAGLContext::initWithAPI(EAGLRenderingAPI api)
{
    if (api != kEAGLRenderingAPIOpenGLES2 && api != kEAGLRenderingAPIOpenGLES3)
        return nullptr;
    return std::make_shared<EAGLContext>(api);
}

CIImageRef CIImage::initWithCVPixelBuffer(const CVPixelBufferRef& buffer)
{
    if (!buffer)
        return nullptr;
    return std::make_shared<const CIImage>(buffer, CGAffineTransformIdentity);
}

CIImageRef CIImage::imageByApplyingTransform(const CGAffineTransform& transform) const
{
    // Concat applies m_transform first and the new transform to its result, so a turn followed by
    // a move shifts the already turned picture.
    return std::make_shared<const CIImage>(m_buffer, CGAffineTransformConcat(m_transform, transform));
}

CGRect CIImage::extent() const
{
    const double w = static_cast<double>(CVPixelBufferGetWidth(m_buffer));
    const double h = static_cast<double>(CVPixelBufferGetHeight(m_buffer));
    // A 1920 × 1080 picture turned by +90 degrees gives (-1080, 0, 1080, 1920): the sides swap and
    // the origin can go negative.
    return CGRectApplyAffineTransform(CGRectMake(0, 0, w, h), m_transform);
}

std::shared_ptr<CIContext> CIContext::contextWithEAGLContext(const EAGLContextRef& eaglContext)
{
    return eaglContext ? std::make_shared<CIContext>() : nullptr;
}

CGImageRef CIContext::createCGImage(const CIImageRef& image, CGRect fromRect) const
{
    if (!image || !image->pixelBuffer())
        return nullptr;
    const auto grid = av::gridTransformOf(image->transform());
    if (!grid)
        return nullptr;
    const CGRect extent = image->extent();
    // Half a pixel of slack absorbs the rounding that sines and cosines leave in a turned extent.
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.5; };
    if (!near(fromRect.origin.x, extent.origin.x) || !near(fromRect.origin.y, extent.origin.y)
        || !near(fromRect.size.width, extent.size.width) || !near(fromRect.size.height, extent.size.height))
        return nullptr;
    const long width = std::lround(extent.size.width), height = std::lround(extent.size.height);
    if (width <= 0 || height <= 0)
        return nullptr;

    auto content = std::make_unique<CGImage::Content>();
    content->grid = *grid;
    CVPixelBuffer::Storage& storage = image->pixelBuffer()->storage();
    {
        // The bitmap keeps the picture as it is now: share the frame (decoded frames never
        // change; a buffer whose bytes are written in place is copied).
        std::lock_guard lock(storage.mutex);
        content->frame = av::makeFrame();
        if (!content->frame || av_frame_ref(content->frame.get(), storage.frame.get()) < 0)
            return nullptr;
        // The reference just taken makes the data shared, so av_frame_make_writable copies it and
        // later writes through the base address miss the bitmap.
        if (storage.bytesHandedOut && av_frame_make_writable(content->frame.get()) < 0)
            return nullptr;
    }
    return std::make_shared<const CGImage>(static_cast<std::size_t>(width), static_cast<std::size_t>(height), std::move(content));
}
