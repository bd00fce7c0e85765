// fillInBands: the same pixels as one fillRect, painted without waiting for Qt's thread pool.
#include "platform/ui/PaintBands.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

namespace {

QImage canvas(double ratio)
{
    QImage image(QSize(400, 900) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(200, 120, 40));
    return image;
}

struct BandCase {
    const char* name;
    double ratio;
    QRectF area;
};

// Qt's pool is held busy by one task that lets go after a few seconds: a fill handed to the pool
// would wait for it.
TEST(PaintBands, SamePixelsAsOneFillWithoutWaitingForQtsPool)
{
    const BandCase cases[] = {
        {"whole canvas", 1.0, QRectF(0, 0, 400, 900)},
        {"fractional edges", 1.0, QRectF(10.5, 3.25, 300, 700.5)},
        {"two device pixels per point", 2.0, QRectF(0, 0, 400, 900)},
        {"one row", 1.0, QRectF(0, 10, 400, 1)},
    };
    const QColor dim(0, 0, 0, 60);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    for (const BandCase& c : cases) {
        QImage expected = canvas(c.ratio);
        {
            QPainter painter(&expected);
            painter.fillRect(c.area, dim);
        }
        QImage banded = canvas(c.ratio);
        QSemaphore release;
        pool->start([&] { release.tryAcquire(1, 3000); });
        QElapsedTimer clock;
        clock.start();
        {
            QPainter painter(&banded);
            fillInBands(painter, c.area, dim);
        }
        EXPECT_LT(clock.elapsed(), 1500) << c.name << ": waited for Qt's pool";
        release.release();
        pool->waitForDone();
        EXPECT_EQ(banded, expected) << c.name;
    }
    pool->setMaxThreadCount(threads);
}

} // namespace
