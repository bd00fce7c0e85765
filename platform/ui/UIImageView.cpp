#include "UIImageView.h"

#include "platform/graphics/ImageIO.h"

#include <QPainter>
#include <QResizeEvent>

UIImageView::UIImageView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UIImageView::setImage(UIImagePtr image)
{
    m_image = std::move(image);
    m_cache = QPixmap();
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
    m_cache = QPixmap();
    update();
}

QSize UIImageView::sizeHint() const
{
    return QSize(100, 100);
}

void UIImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_cache = QPixmap();
}

QRect UIImageView::targetRect(QSize imageSize) const
{
    if (m_contentMode == UIViewContentModeScaleToFill || imageSize.isEmpty())
        return rect();
    const QSize scaled = imageSize.scaled(size(), m_contentMode == UIViewContentModeScaleAspectFill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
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
        const QImage shown = m_image->qImage(ImageDecoding::Request{pixels, ImageDecoding::Scaling::Exact});
        if (shown.isNull())
            return;
        m_cache = QPixmap::fromImage(shown);
        m_cache.setDevicePixelRatio(dpr);
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawPixmap(target.topLeft(), m_cache);
}
