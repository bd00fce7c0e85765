#include "UIImageView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Resample.h"

#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QResizeEvent>

namespace {

// Stand-ins are refined one after another on one queue: a grid paints dozens at once, and each
// is quick to resample, so one worker woken for all of them costs the main thread less than a
// wake-up each.
const dispatch_queue_t& refiningQueue()
{
    static const dispatch_queue_t queue = dispatch_queue_create("ui.image-refining", QOS_CLASS_USER_INITIATED);
    return queue;
}

} // namespace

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

UIImageView::Drawing UIImageView::drawing(QSize shown) const
{
    const QSize held = m_image->heldPixelsFor(shown);
    if (held == shown)
        return Drawing::Held;
    if (!held.isEmpty() && qint64(held.width()) * held.height() <= kSyncDecodePixels)
        return Drawing::StandIn;
    const QSize full = m_image->pixelSize();
    if (held.isEmpty() && qint64(full.width()) * full.height() <= kSyncDecodePixels)
        return Drawing::Decoded;
    // Resampling a large picture in memory takes as long as decoding one.
    return Drawing::Prepared;
}

QSize UIImageView::shownPixels() const
{
    return (QSizeF(targetRect(m_image->size().toSize()).size()) * devicePixelRatioF()).toSize();
}

bool UIImageView::drawsAtOnce() const
{
    if (!m_image || m_image->isEmpty())
        return true;
    const QSize pixels = shownPixels();
    if (!m_cache.isNull() && m_cache.size() == pixels)
        return true; // prepared already
    return drawing(pixels) != Drawing::Prepared;
}

void UIImageView::paintEvent(QPaintEvent*)
{
    if (!m_image || m_image->isEmpty() || width() <= 0 || height() <= 0)
        return;
    const QRect target = targetRect(m_image->size().toSize());
    const QSize pixels = shownPixels();
    if (pixels.isEmpty())
        return;
    if (m_cache.isNull() || m_cache.size() != pixels)
        fillCache(pixels);
    if (m_cache.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawPixmap(target.topLeft(), m_cache);
}

QString UIImageView::sharedKey(QSize pixels) const
{
    // The app's own pictures (placeholders, marks) are named; a grid shows them in every cell at
    // the same size, so each size is scaled and made a pixmap once for all views.
    if (m_image->name().isEmpty())
        return {};
    return QStringLiteral("UIImageView:%1:%2x%3@%4").arg(m_image->name()).arg(pixels.width()).arg(pixels.height()).arg(devicePixelRatioF());
}

void UIImageView::fillCache(QSize pixels)
{
    const QString shared = sharedKey(pixels);
    if (!shared.isEmpty() && QPixmapCache::find(shared, &m_cache))
        return;
    // Once per size, straight to the size shown (a JPEG decodes at a reduced DCT scale, then the
    // platform's resampler, which does not alias): a lazily decoded photo is never kept at full
    // size.
    const ImageDecoding::Request request {pixels, ImageDecoding::Scaling::Exact};
    Drawing how = drawing(pixels);
    if (how == Drawing::StandIn && !shared.isEmpty())
        how = Drawing::Held; // scaled exactly once here, then every view takes it as it is
    switch (how) {
    case Drawing::Held:
    case Drawing::Decoded:
        setCache(m_image->qImage(request));
        if (!shared.isEmpty() && !m_cache.isNull())
            QPixmapCache::insert(shared, m_cache);
        return;
    case Drawing::StandIn:
        setCache(sampleImage(m_image->heldPixels(pixels), pixels));
        break;
    case Drawing::Prepared:
        break;
    }
    if (m_pending || m_failed)
        return;
    m_pending = true;
    const quint64 generation = m_generation;
    QPointer<UIImageView> self(this);
    dispatch_async(how == Drawing::StandIn ? refiningQueue() : dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [self, image = m_image, request, generation, shared] {
        QImage shown = image->qImage(request);
        dispatch_async(dispatch_get_main_queue(), [self, shown = std::move(shown), generation, shared]() mutable {
            if (!self || self->m_generation != generation)
                return;
            self->m_pending = false;
            self->m_failed = shown.isNull();
            if (shown.isNull())
                return;
            self->setCache(std::move(shown));
            if (!shared.isEmpty())
                QPixmapCache::insert(shared, self->m_cache);
            self->update();
        });
    });
}

void UIImageView::setCache(QImage image)
{
    if (image.isNull())
        return;
    // Handed over, the pixels are converted in place instead of copied first.
    m_cache = QPixmap::fromImage(std::move(image));
    m_cache.setDevicePixelRatio(devicePixelRatioF());
}
