// UIImage: an immutable, shared image handle.
//
// - size() is the upright size in points; pixelSize() = size() x scale(). EXIF orientation is
//   already applied: every image is upright.
// - An image made from encoded data or a file stays encoded until its pixels are asked for
//   (qImage, drawInRect, an encoding), so holding many of them costs little memory. Each such
//   request decodes again; nothing keeps the decoded pixels. qImage(request) decodes straight to
//   a smaller size (JPEG: in the DCT domain), which is what views and thumbnails should use.
// - Encodings: UIImageJPEGRepresentation keeps the bytes it produced for a quality and hands the
//   same bytes out again (at most three qualities per image; the image is immutable, so they stay
//   valid).
// - Thread: any, concurrently. Ownership: shared (UIImagePtr); the image never changes after
//   creation.
#pragma once

#include "platform/graphics/ImageIO.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class UIImage;
using UIImagePtr = std::shared_ptr<const UIImage>;

class UIImage {
public:
    // An image from the application's resources (":/images/<name>.svg" or ".png"); null when
    // there is no such resource.
    static UIImagePtr imageNamed(const QString& name);
    // Decoded pixels, already upright; `scale` pixels per point (1 here). Null for a null image.
    static UIImagePtr imageWithQImage(const QImage& image, double scale = 1.0);
    // Encoded data (JPEG, PNG, WebP, HEIC), kept encoded until drawn. Null when the data is not a
    // whole image of a supported format within the decode limits (ImageIO.h): a truncated JPEG,
    // empty data, text. The body of a PNG/WebP/HEIC is only checked when it is decoded.
    static UIImagePtr imageWithData(const QByteArray& data);
    // A file, checked like imageWithData; only the path is kept, and the file is read again each
    // time the pixels are needed (if it is gone or damaged by then, the pixels are null).
    static UIImagePtr imageWithContentsOfFile(const QString& path);
    // A new empty image (size 0 x 0), as `[UIImage new]` gives.
    static UIImagePtr emptyImage();
    // The same picture as `image` (size, data, decoding) that also keeps `preview`, a smaller
    // upright rendering of it, in memory: pixel requests no larger than the preview are resampled
    // from it instead of decoding the image. Null when `image` is null; `image` itself when
    // `preview` is null.
    static UIImagePtr imageWithPreview(const UIImagePtr& image, const QImage& preview);

    QSizeF size() const { return m_size; }
    double scale() const { return m_scale; }
    QSize pixelSize() const;
    bool isEmpty() const { return m_size.isEmpty(); }

    // The full-size upright pixels (RGB32, or ARGB32_Premultiplied with transparency); null when
    // the image is empty or its data cannot be decoded.
    QImage qImage() const;
    // The pixels at a requested size (ImageIO.h Request, in pixels): decoded to that size
    // directly when the image is still encoded, resampled (Resample.h) otherwise.
    QImage qImage(const ImageDecoding::Request& request) const;

    // True when qImage(request) for a result of `pixels` needs no decoding: the pixels were given
    // at creation, or a kept preview is at least that large.
    bool hasPixelsFor(QSize pixels) const;
    // The size of the pixels in memory that qImage(request) for a result of `pixels` works from
    // (those given at creation, or the kept preview); empty when it has to decode.
    QSize heldPixelsFor(QSize pixels) const;
    // Those pixels themselves (shared, not copied); null when it has to decode.
    QImage heldPixels(QSize pixels) const;

    // The resource name for images made by imageNamed, else empty.
    QString name() const { return m_name; }
    // The encoded bytes this image was made from, when it was made from data (else empty).
    QByteArray sourceData() const { return m_data; }
    // The file this image reads from, when made by imageWithContentsOfFile (else empty).
    QString sourcePath() const { return m_path; }

    // Draws the image scaled into `rect` (points) of the current image context of this thread
    // (UIGraphics.h), with high-quality resampling; nothing when there is no context.
    void drawInRect(const QRectF& rect) const;

    using Decoder = std::function<QImage()>;
    // For the graphics and photos layers: an image of known upright size decoded on demand.
    static UIImagePtr imageWithDecoder(QSizeF size, Decoder decoder, QByteArray sourceData = {});

    // Maps a compression quality on 0.0 (smallest) .. 1.0 (best) to libjpeg's 1..100:
    // round(q x 100), clamped; NaN counts as 0.
    static int jpegQuality(double compressionQuality);
    // The JPEG encoding at libjpeg quality 1..100 (see UIImageJPEGRepresentation), cached.
    QByteArray jpegData(int quality) const;

    UIImage() = default;
    UIImage(const UIImage&) = delete;
    UIImage& operator=(const UIImage&) = delete;

private:
    using ScaledDecoder = std::function<QImage(const ImageDecoding::Request&)>;
    static std::shared_ptr<UIImage> lazyImage(QSize upright, ScaledDecoder decoder);

    QSizeF m_size;
    double m_scale = 1.0;
    QString m_name;
    QImage m_pixels;           // set when the pixels were given at creation
    QImage m_preview;          // a smaller rendering kept beside a lazily decoded picture
    ScaledDecoder m_decoder;   // set for images decoded on demand
    QByteArray m_data;
    QString m_path;

    mutable std::mutex m_cacheMutex;
    mutable std::vector<std::pair<int, QByteArray>> m_jpegCache;   // oldest first
};

// JPEG data of the image: baseline, optimised Huffman tables, libjpeg quality
// UIImage::jpegQuality(quality), chroma 4:2:0 below libjpeg quality 90 and 4:4:4 from 90,
// orientation baked into the pixels (no EXIF written), transparency dropped (composited over
// black). The same bytes are returned again for the same image and quality. Empty when the image
// is null or empty or cannot be decoded. Thread: any.
QByteArray UIImageJPEGRepresentation(const UIImagePtr& image, double compressionQuality);
// PNG data of the image (with transparency); empty on failure. Thread: any.
QByteArray UIImagePNGRepresentation(const UIImagePtr& image);
