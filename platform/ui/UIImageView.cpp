#include "UIImageView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/ImageIO.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

UIImageView::UIImageView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UIImageView::setImage(UIImagePtr image)
{
    if (image == m_image)
        return;
    m_image = std::move(image);
    invalidate();
    update();
}

QString UIImageView::imageName() const
{
    return m_image ? m_image->name() : QString();
}

void UIImageView::setImageName(const QString& name)
{
    setImage(name.isEmpty() ? nullptr : UIImage::imageNamed(name));
}

void UIImageView::setContentMode(int mode)
{
    m_contentMode = mode;
    invalidate();
    update();
}

QSize UIImageView::sizeHint() const
{
    return QSize(100, 100);
}

void UIImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    invalidate();
}

void UIImageView::invalidate()
{
    m_cache = QPixmap();
    ++m_generation;
    m_pending = false;
    m_failed = false;
}

QRect UIImageView::targetRect(QSize imageSize) const
{
    if (m_contentMode == UIViewContentModeScaleToFill || imageSize.isEmpty())
        return rect();
    const QSize scaled = imageSize.scaled(size(), m_contentMode == UIViewContentModeScaleAspectFill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

bool UIImageView::drawsAtOnce() const
{
    if (!m_image || m_image->isEmpty())
        return true;
    const QSize full = m_image->pixelSize();
    if (qint64(full.width()) * full.height() <= kSyncDecodePixels)
        return true;
    // Pixels in memory are drawn at once when they are small or already the size shown;
    // resampling a large picture in memory takes as long as decoding it.
    const QSize shown = (QSizeF(targetRect(m_image->size().toSize()).size()) * devicePixelRatioF()).toSize();
    const QSize held = m_image->heldPixelsFor(shown);
    return !held.isEmpty() && (held == shown || qint64(held.width()) * held.height() <= kSyncDecodePixels);
}

void UIImageView::paintEvent(QPaintEvent*)
{
    if (!m_image || m_image->isEmpty() || width() <= 0 || height() <= 0)
        return;
    const QRect target = targetRect(m_image->size().toSize());
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(target.size()) * dpr).toSize();
    if (m_cache.isNull() || m_cache.size() != pixels) {
        // Decode once per size, straight to the size shown (a JPEG decodes at a reduced DCT scale,
        // then the platform's resampler, which does not alias): a lazily decoded photo is never
        // kept at full size.
        const ImageDecoding::Request request {pixels, ImageDecoding::Scaling::Exact};
        if (!drawsAtOnce()) {
            if (!m_pending && !m_failed) {
                m_pending = true;
                const quint64 generation = m_generation;
                QPointer<UIImageView> self(this);
                dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [self, image = m_image, request, generation, dpr] {
                    const QImage shown = image->qImage(request);
                    dispatch_async(dispatch_get_main_queue(), [self, shown, generation, dpr] {
                        if (!self || self->m_generation != generation)
                            return;
                        self->m_pending = false;
                        self->m_failed = shown.isNull();
                        if (shown.isNull())
                            return;
                        self->m_cache = QPixmap::fromImage(shown);
                        self->m_cache.setDevicePixelRatio(dpr);
                        self->update();
                    });
                });
            }
            return;
        }
        const QImage shown = m_image->qImage(request);
        if (shown.isNull())
            return;
        m_cache = QPixmap::fromImage(shown);
        m_cache.setDevicePixelRatio(dpr);
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawPixmap(target.topLeft(), m_cache);
}
