#include "UIGraphics.h"

#include "PixelBuffer.h"
#include "Resample.h"
#include "platform/foundation/Console.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kScreenScale = 1.0;

struct ImageContext {
    QImage bitmap;                      // null when the context could not be made
    std::unique_ptr<QPainter> painter;  // declared after the bitmap: ends before it goes
    double scale = 1.0;

    // The painter, active on the bitmap. After a snapshot the painter is ended so the snapshot
    // can share the pixels; drawing again begins it anew, which copies the pixels first.
    QPainter* activePainter()
    {
        if (bitmap.isNull())
            return nullptr;
        if (!painter)
            painter = std::make_unique<QPainter>();
        if (!painter->isActive()) {
            if (!painter->begin(&bitmap))
                return nullptr;
            painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter->scale(scale, scale);
        }
        return painter.get();
    }
};

std::vector<std::unique_ptr<ImageContext>>& contextStack()
{
    thread_local std::vector<std::unique_ptr<ImageContext>> stack;
    return stack;
}

ImageContext* currentContext()
{
    auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back().get();
}

// Pixels for a side of `points` at `scale`; -1 when it cannot be a bitmap side.
qint64 pixelsForSide(double points, double scale)
{
    const double pixels = points * scale;
    if (!std::isfinite(pixels) || pixels <= 0 || pixels > ImageDecoding::kMaxSide + 1)
        return -1;
    return qint64(std::ceil(pixels - 1e-4));
}

} // namespace

void UIGraphicsBeginImageContextWithOptions(QSizeF size, bool opaque, double scale)
{
    if (scale == 0)
        scale = kScreenScale;
    auto context = std::make_unique<ImageContext>();
    context->scale = scale;
    const qint64 w = scale > 0 && std::isfinite(scale) ? pixelsForSide(size.width(), scale) : -1;
    const qint64 h = scale > 0 && std::isfinite(scale) ? pixelsForSide(size.height(), scale) : -1;
    if (w <= 0 || h <= 0 || w > ImageDecoding::kMaxSide || h > ImageDecoding::kMaxSide
        || w * h > ImageDecoding::kMaxPixels) {
        Console::log(QStringLiteral("Error: cannot make an image context of %1 x %2 points at scale %3")
                         .arg(size.width()).arg(size.height()).arg(scale));
    } else {
        context->bitmap = graphics_detail::newImage(QSize(int(w), int(h)),
                                                   opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        if (context->bitmap.isNull()) {
            Console::log(QStringLiteral("Error: out of memory for an image context of %1 x %2 pixels").arg(w).arg(h));
        } else {
            context->bitmap.fill(opaque ? Qt::black : Qt::transparent);
        }
    }
    contextStack().push_back(std::move(context));
}

void UIGraphicsBeginImageContext(QSizeF size)
{
    UIGraphicsBeginImageContextWithOptions(size, false, 1.0);
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext()
{
    ImageContext* context = currentContext();
    if (!context || context->bitmap.isNull())
        return nullptr;
    // Shares the pixels; the context copies them only if it is drawn into again.
    if (context->painter && context->painter->isActive())
        context->painter->end();
    return UIImage::imageWithQImage(context->bitmap, context->scale);
}

void UIGraphicsEndImageContext()
{
    auto& stack = contextStack();
    if (!stack.empty())
        stack.pop_back();
}

QPainter* UIGraphicsGetCurrentContext()
{
    ImageContext* context = currentContext();
    return context ? context->activePainter() : nullptr;
}

void drawImageInRect(const UIImage& image, const QRectF& rect)
{
    QPainter* painter = UIGraphicsGetCurrentContext();
    if (!painter || image.isEmpty() || !rect.isValid())
        return;
    const QTransform transform = painter->worldTransform();
    if (transform.type() > QTransform::TxScale) {
        // Rotated or sheared drawing: the painter's own filtering on the full image.
        const QImage pixels = image.qImage();
        if (!pixels.isNull())
            painter->drawImage(rect, pixels);
        return;
    }
    const QRectF device = transform.mapRect(rect).normalized();
    const QSize target(int(std::lround(device.width())), int(std::lround(device.height())));
    if (target.isEmpty())
        return;
    const qint64 visibleLimit = qint64(painter->device()->width() + 2) * (painter->device()->height() + 2) * 4;
    if (qint64(target.width()) * target.height() > std::max<qint64>(visibleLimit, 1)) {
        // Far larger than the bitmap (only a part shows): let the painter scale the pixels.
        const QImage pixels = image.qImage();
        if (!pixels.isNull())
            painter->drawImage(rect, pixels);
        return;
    }
    QImage pixels = image.qImage(ImageDecoding::Request{target, ImageDecoding::Scaling::Exact});
    if (pixels.isNull())
        return;
    if (pixels.size() != target)
        pixels = resampleImage(pixels, target);
    painter->save();
    painter->resetTransform();
    if (device.topLeft() == device.topLeft().toPoint() && device.size() == QSizeF(target))
        painter->drawImage(device.topLeft().toPoint(), pixels);
    else
        painter->drawImage(device, pixels);
    painter->restore();
}
