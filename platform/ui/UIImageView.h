// UIImageView: shows one UIImage, scaled by its content mode. Main thread only.
//
// The image is decoded (or resampled) once per shown size, straight to that size. A small image
// (at most kSyncDecodePixels) is prepared while painting; a larger one is prepared on a global
// queue and the view stays empty until it is ready, so a full-size photo never holds up the
// main thread (nor does resampling a large picture held in memory, unless it is already the size
// shown); an image that keeps a preview at least as large as the view
// (UIImage::imageWithPreview), of at most kSyncDecodePixels, is drawn from it at once. A new image
// or size drops any preparation still on its way.
//
// Layouts may name a resource image with the `imageName` property ("on", "placeholderImage");
// the automation interface reports the image's size and resource name.
#pragma once

#include "platform/graphics/UIImage.h"

#include <QPixmap>
#include <QWidget>

class UIImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
    Q_PROPERTY(int contentMode READ contentMode WRITE setContentMode)
public:
    enum ContentMode { UIViewContentModeScaleToFill = 0, UIViewContentModeScaleAspectFit = 1, UIViewContentModeScaleAspectFill = 2 };

    explicit UIImageView(QWidget* parent = nullptr);

    UIImagePtr image() const { return m_image; }
    void setImage(UIImagePtr image);

    QString imageName() const;
    void setImageName(const QString& name);

    int contentMode() const { return m_contentMode; }
    void setContentMode(int mode);

    QSize sizeHint() const override;

    // Images up to this many pixels are prepared on the main thread while painting.
    static constexpr qint64 kSyncDecodePixels = 1024 * 1024;
    // True while a larger image is being prepared off the main thread.
    bool isPreparing() const { return m_pending; }
    // True when the image can be drawn at its current size without preparing it off the main
    // thread (no image, a small one, pixels in memory of the size shown, or a small enough kept
    // preview at least as large as the view).
    bool drawsAtOnce() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect targetRect(QSize imageSize) const;

    UIImagePtr m_image;
    int m_contentMode = UIViewContentModeScaleAspectFit;
    void invalidate();

    QPixmap m_cache; // the image scaled for the current size; rebuilt on demand
    quint64 m_generation = 0; // bumps with every new image or size; stale preparations are dropped
    bool m_pending = false;
    bool m_failed = false; // the last preparation gave nothing; not tried again for this image and size
};
