// convertedOnThisThread: the same pixels as Qt's own conversion, for the formats decoders give,
// without handing any of the work to Qt's global thread pool.
#include "platform/graphics/PixelFormat.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QSemaphore>
#include <QThreadPool>

#include <chrono>
#include <future>

namespace {

// A picture whose every pixel differs from its neighbours, with alpha where the format has it.
QImage pattern(QSize size, QImage::Format format)
{
    QImage argb(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            argb.setPixel(x, y, qRgba((x * 7 + y) & 255, (x + y * 5) & 255, (x * y) & 255, (x * 3 + y * 11) & 255));
    return argb.convertToFormat(format);
}

TEST(PixelFormat, SamePixelsAsQtForEveryDecodedFormatAndSize)
{
    struct Case {
        QImage::Format from;
        QImage::Format to;
    };
    const Case cases[] = {
        {QImage::Format_RGB888, QImage::Format_RGB32},
        {QImage::Format_Grayscale8, QImage::Format_RGB32},
        {QImage::Format_Indexed8, QImage::Format_RGB32},
        {QImage::Format_Mono, QImage::Format_RGB32},
        {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGBA64, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGB32, QImage::Format_RGB888},
    };
    // One strip, several strips with a short last one, and rows longer than a strip.
    const QSize sizes[] = {{100, 60}, {701, 403}, {70001, 3}};
    for (const Case& c : cases) {
        for (const QSize size : sizes) {
            QImage source = pattern(size, c.from);
            source.setColorSpace(QColorSpace::DisplayP3);
            const QImage ours = convertedOnThisThread(source, c.to);
            const QImage qts = source.convertToFormat(c.to);
            ASSERT_EQ(ours.format(), c.to) << c.from << " " << size.width();
            EXPECT_TRUE(ours == qts) << c.from << " to " << c.to << " at " << size.width() << "x" << size.height();
            EXPECT_EQ(ours.colorSpace(), source.colorSpace());
        }
    }
    EXPECT_TRUE(convertedOnThisThread(QImage(), QImage::Format_RGB32).isNull());
}

// With the global pool's only thread held, a conversion that handed pieces to it would wait.
// Qt splits most conversions of a large picture: these are two that decoders need.
TEST(PixelFormat, LargeConversionNeedsNoPoolThread)
{
    const std::pair<QImage::Format, QImage::Format> conversions[] = {
        {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_Grayscale8, QImage::Format_RGB32},
    };
    for (const auto& [from, to] : conversions) {
        const QImage source = pattern({3000, 2000}, from);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QSemaphore started, release;
        pool->start([&] {
            started.release();
            release.acquire();
        });
        started.acquire();
        auto conversion = std::async(std::launch::async, [&, to = to] { return convertedOnThisThread(source, to); });
        const bool finished = conversion.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        release.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
        EXPECT_TRUE(finished) << from << ": the conversion waited for Qt's thread pool";
        EXPECT_EQ(conversion.get().format(), to);
    }
}

} // namespace
