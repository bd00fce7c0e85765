// UIImage: an immutable, shared image handle.
//
// - size() is the upright size in points (scale 1: one point per pixel); EXIF orientation is
//   already applied.
// - An image made from encoded data or a file may stay encoded until its pixels are asked for,
//   so holding many of them costs little memory. qImage() decodes (and may decode again on a
//   later call); it returns a null QImage when the data cannot be decoded.
// - Thread: any. Ownership: shared (UIImagePtr); the object never changes after creation.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class UIImage;
using UIImagePtr = std::shared_ptr<const UIImage>;

class UIImage {
public:
    // An image from the application's resources (":/images/<name>.svg" or ".png"); null when
    // there is no such resource.
    static UIImagePtr imageNamed(const QString& name);
    // Decoded pixels, already upright.
    static UIImagePtr imageWithQImage(const QImage& image);
    // Encoded data (JPEG, PNG, ...); null when the header cannot be read.
    static UIImagePtr imageWithData(const QByteArray& data);
    // A new empty image (size 0 × 0), as `[UIImage new]` gives.
    static UIImagePtr emptyImage();

    QSizeF size() const { return m_size; }
    bool isEmpty() const { return m_size.isEmpty(); }
    QImage qImage() const;
    // The resource name for images made by imageNamed, else empty.
    QString name() const { return m_name; }

    // The encoded bytes this image was made from, when it was made from data (else empty).
    QByteArray sourceData() const { return m_data; }

    using Decoder = std::function<QImage()>;
    // For the graphics and photos layers: an image of known upright size decoded on demand.
    static UIImagePtr imageWithDecoder(QSizeF size, Decoder decoder, QByteArray sourceData = {});

private:
    QSizeF m_size;
    QString m_name;
    QImage m_pixels;     // set when decoded at creation
    Decoder m_decoder;   // set for lazily decoded images
    QByteArray m_data;
};
