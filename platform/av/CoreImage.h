// CoreImage: frame images with an affine transform, rendered by an image context.
//
//   auto eagl = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
//   auto context = CIContext::contextWithEAGLContext(eagl);
//   auto image = CIImage::initWithCVPixelBuffer(buffer)->imageByApplyingTransform(t);
//   CGImageRef bitmap = context->createCGImage(image, image->extent());
//
// This platform renders on the CPU (libswscale); the EAGLContext stands for the rendering
// device the application asks for and carries no state. Transforms must keep pixels on the
// grid: quarter turns, mirrors and scales (any translation). Others give no image.
//
// Image coordinates: origin at the lower left, y upwards, positive angles counter-clockwise;
// the picture of a pixel buffer covers (0, 0, width, height).
//
// Thread: images are immutable, any thread; a CIContext may be used by one thread at a time.
#pragma once

#include "CGGeometry.h"
#include "CoreGraphics.h"
#include "CoreVideo.h"

#include <memory>

enum EAGLRenderingAPI { kEAGLRenderingAPIOpenGLES2 = 2, kEAGLRenderingAPIOpenGLES3 = 3 };

class EAGLContext {
public:
    // Null for an API this platform does not offer.
    static std::shared_ptr<EAGLContext> initWithAPI(EAGLRenderingAPI api);
    EAGLRenderingAPI API() const { return m_api; }
    explicit EAGLContext(EAGLRenderingAPI api)
        : m_api(api)
    {
    }

private:
    EAGLRenderingAPI m_api;
};
using EAGLContextRef = std::shared_ptr<EAGLContext>;

class CIImage;
using CIImageRef = std::shared_ptr<const CIImage>;

class CIImage {
public:
    // An image of the buffer's picture (no copy: do not change the buffer while the image and
    // bitmaps made from it are in use). Null for a null buffer.
    static CIImageRef initWithCVPixelBuffer(const CVPixelBufferRef& buffer);
    CIImageRef imageByApplyingTransform(const CGAffineTransform& transform) const;
    // Bounding rectangle of the transformed picture.
    CGRect extent() const;

    const CVPixelBufferRef& pixelBuffer() const { return m_buffer; }
    const CGAffineTransform& transform() const { return m_transform; }

    CIImage(CVPixelBufferRef buffer, CGAffineTransform transform)
        : m_buffer(std::move(buffer))
        , m_transform(transform)
    {
    }

private:
    CVPixelBufferRef m_buffer;
    CGAffineTransform m_transform;
};

class CIContext {
public:
    static std::shared_ptr<CIContext> contextWithEAGLContext(const EAGLContextRef& eaglContext);
    // A bitmap of `image` over `fromRect`, which must be its whole extent. Null when the image's
    // transform is not on the pixel grid, the rect differs from the extent or is empty.
    CGImageRef createCGImage(const CIImageRef& image, CGRect fromRect) const;
};
using CIContextRef = std::shared_ptr<CIContext>;
