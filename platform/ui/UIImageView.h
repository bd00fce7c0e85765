// UIImageView: shows one UIImage, scaled by its content mode. Main thread only.
//
// The image is decoded (or resampled) once per shown size, straight to that size, and only a
// small encoded image (at most kSyncDecodePixels, nothing in memory) is decoded while painting.
// Pixels in memory already the size shown are drawn as they are. Smaller pixels in memory (at
// most kSyncDecodePixels: a small picture, or a preview kept beside a large one that is at least
// as large as the view, UIImage::imageWithPreview) are drawn at once as a quick sampled stand-in
// while the exact picture is resampled on a serial queue (one worker for a whole grid's cells).
// Anything larger is prepared on a global queue and the view stays empty until it is ready, so a
// full-size photo never holds up the main thread. A new image or size drops any preparation
// still on its way.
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

    // Encoded images up to this many pixels are decoded while painting; pixels in memory up to
    // this many give a stand-in at once.
    static constexpr qint64 kSyncDecodePixels = 1024 * 1024;
    // True while the picture for the current size is being prepared off the main thread.
    bool isPreparing() const { return m_pending; }
    // True when painting shows a picture at once (no image, a small encoded one, pixels in
    // memory of the size shown, a stand-in from small enough pixels in memory, or a picture
    // already prepared for this size); false when the view stays empty until a preparation off
    // the main thread is done.
    bool drawsAtOnce() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Drawing {
        Held,     // pixels in memory, the size shown
        StandIn,  // a stand-in from small pixels in memory now, the exact picture prepared later
        Decoded,  // a small encoded picture decoded while painting
        Prepared, // nothing until the picture is prepared off the main thread
    };
    Drawing drawing(QSize shown) const;
    QSize shownPixels() const;
    void fillCache(QSize pixels);
    void setCache(QImage image);
    // The key under which a picture of the app's own, drawn at `pixels`, is kept for every view.
    QString sharedKey(QSize pixels) const;
    QRect targetRect(QSize imageSize) const;

    UIImagePtr m_image;
    int m_contentMode = UIViewContentModeScaleAspectFit;
    void invalidate();

    QPixmap m_cache; // the image (or its stand-in) scaled for the current size; rebuilt on demand
    quint64 m_generation = 0; // bumps with every new image or size; stale preparations are dropped
    bool m_pending = false;
    bool m_failed = false; // the last preparation gave nothing; not tried again for this image and size
};
