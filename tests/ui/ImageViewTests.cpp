// UIImageView: which pictures it draws while painting and which it prepares on a global queue,
// and that a prepared picture is then drawn.
#include "UiTestSupport.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <functional>

namespace {

QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

struct DrawCase {
    const char* name;
    QSize view;
    std::function<UIImagePtr()> image;
    bool drawsAtOnce;
};

TEST(ImageView, DrawsSmallOrReadyPicturesAtOnceAndPreparesTheRest)
{
    const DrawCase cases[] = {
        {"no picture", {100, 100}, [] { return UIImagePtr(); }, true},
        {"small picture in memory", {100, 100}, [] { return UIImage::imageWithQImage(filled({800, 600}, Qt::red)); }, true},
        {"large picture in memory", {100, 100}, [] { return UIImage::imageWithQImage(filled({4000, 3000}, Qt::red)); }, false},
        {"large picture in memory, the size shown", {1200, 1000}, [] { return UIImage::imageWithQImage(filled({1200, 1000}, Qt::red)); }, true},
        {"large encoded picture", {100, 100}, [] { return UIImage::imageWithData(jpeg(filled({2000, 1000}, Qt::red))); }, false},
        {"large encoded picture with a preview as large as the view", {100, 100},
         [] { return UIImage::imageWithPreview(UIImage::imageWithData(jpeg(filled({2000, 1000}, Qt::red))), filled({200, 100}, Qt::red)); }, true},
        {"large encoded picture with a smaller preview", {400, 400},
         [] { return UIImage::imageWithPreview(UIImage::imageWithData(jpeg(filled({2000, 1000}, Qt::red))), filled({200, 100}, Qt::red)); }, false},
    };
    for (const DrawCase& c : cases) {
        UIImageView view;
        view.resize(c.view);
        view.setImage(c.image());
        EXPECT_EQ(view.drawsAtOnce(), c.drawsAtOnce) << c.name;
    }
}

TEST(ImageView, LargePictureInMemoryIsDrawnOnceItIsPreparedOffTheMainThread)
{
    UIImageView view;
    view.resize(100, 75);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    view.setImage(UIImage::imageWithQImage(filled({4000, 3000}, QColor(0, 200, 0))));
    view.repaint();
    EXPECT_TRUE(view.isPreparing());
    ASSERT_TRUE(runUntil([&] { return !view.isPreparing(); }, 30));
    settle();
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(50, 37)), QColor(0, 200, 0));
}

} // namespace
