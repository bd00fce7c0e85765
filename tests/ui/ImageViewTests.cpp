// UIImageView: which pictures it draws at once while painting (as they are, decoded, or as a
// stand-in) and which it prepares on a global queue, and that a prepared picture is then drawn.
#include "UiTestSupport.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <cstdlib>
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

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
}

QColor centre(UIImageView& view)
{
    const QImage shown = view.grab().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

struct DrawCase {
    const char* name;
    QSize view;
    std::function<UIImagePtr()> image;
    bool drawsAtOnce;  // the first paint shows the picture (or a stand-in)
    bool prepares;     // the first paint leaves the exact picture to a global queue
};

UIImagePtr largeJpeg()
{
    return UIImage::imageWithData(jpeg(filled({2000, 1000}, Qt::red)));
}

TEST(ImageView, DrawsWhatIsAtHandAtOnceAndPreparesTheRestOffTheMainThread)
{
    const DrawCase cases[] = {
        {"no picture", {100, 100}, [] { return UIImagePtr(); }, true, false},
        {"small picture in memory", {100, 100}, [] { return UIImage::imageWithQImage(filled({800, 600}, Qt::red)); }, true, true},
        {"small picture in memory, the size shown", {800, 600}, [] { return UIImage::imageWithQImage(filled({800, 600}, Qt::red)); }, true, false},
        {"large picture in memory", {100, 100}, [] { return UIImage::imageWithQImage(filled({4000, 3000}, Qt::red)); }, false, true},
        {"large picture in memory, the size shown", {1200, 1000}, [] { return UIImage::imageWithQImage(filled({1200, 1000}, Qt::red)); }, true, false},
        {"small encoded picture", {100, 100}, [] { return UIImage::imageWithData(jpeg(filled({400, 300}, Qt::red))); }, true, false},
        {"large encoded picture", {100, 100}, [] { return largeJpeg(); }, false, true},
        {"large encoded picture with a preview larger than the view", {100, 100},
         [] { return UIImage::imageWithPreview(largeJpeg(), filled({200, 100}, Qt::red)); }, true, true},
        {"large encoded picture with a preview the size shown", {200, 200},
         [] { return UIImage::imageWithPreview(largeJpeg(), filled({200, 100}, Qt::red)); }, true, false},
        {"large encoded picture with a smaller preview", {400, 400},
         [] { return UIImage::imageWithPreview(largeJpeg(), filled({200, 100}, Qt::red)); }, false, true},
    };
    for (const DrawCase& c : cases) {
        UIImageView view;
        view.resize(c.view);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << c.name;
        settle();
        view.setImage(c.image());
        EXPECT_EQ(view.drawsAtOnce(), c.drawsAtOnce) << c.name;
        view.repaint();
        EXPECT_EQ(view.isPreparing(), c.prepares) << c.name;
        if (!view.image())
            continue;
        EXPECT_EQ(near(centre(view), Qt::red), c.drawsAtOnce) << c.name << ": right after the first paint";
        ASSERT_TRUE(runUntil([&] { return !view.isPreparing(); }, 30)) << c.name;
        settle();
        EXPECT_TRUE(near(centre(view), Qt::red)) << c.name << ": once prepared";
        EXPECT_TRUE(view.drawsAtOnce()) << c.name << ": once prepared";
    }
}

// The stand-in drawn at once samples the picture; the resampled picture replaces it. One-pixel
// stripes average to grey when filtered, while samples land on stripes of one colour.
TEST(ImageView, StandInIsReplacedByTheFilteredPicture)
{
    QImage stripes(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    UIImageView view;
    view.resize(100, 75);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    settle();
    view.setImage(UIImage::imageWithQImage(stripes));
    view.repaint();
    ASSERT_TRUE(view.isPreparing());
    EXPECT_FALSE(near(centre(view), QColor(128, 128, 128)));
    ASSERT_TRUE(runUntil([&] { return !view.isPreparing(); }, 30));
    settle();
    EXPECT_TRUE(near(centre(view), QColor(128, 128, 128))) << centre(view).name().toStdString();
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

// The app's own pictures are scaled once a size and shared by every view that shows them: a
// second view draws the exact picture at once, and no view gets another picture's drawing or
// another size's.
TEST(ImageView, OwnPicturesAreSharedBySizeAndName)
{
    struct Shown {
        const char* name;
        QSize size;
    };
    const Shown shown[] = {{"select", {37, 37}}, {"unselect", {37, 37}}, {"select", {23, 23}}, {"select", {37, 37}}};
    std::vector<QImage> drawn;
    for (const Shown& s : shown) {
        UIImageView view;
        view.resize(s.size);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << s.name;
        settle();
        view.setImage(UIImage::imageNamed(QString::fromLatin1(s.name)));
        ASSERT_TRUE(view.image()) << s.name;
        view.repaint();
        EXPECT_FALSE(view.isPreparing()) << s.name << ": scaled exactly while painting";
        drawn.push_back(view.grab().toImage().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(drawn.back().size(), s.size) << s.name;
    }
    EXPECT_NE(drawn[0], drawn[1]) << "two pictures of the same size";
    EXPECT_EQ(drawn[3], drawn[0]) << "the same picture and size, drawn again by another view";
    EXPECT_NE(drawn[2], drawn[0].copy(0, 0, 23, 23)) << "the smaller drawing is the picture scaled, not the larger one cut";
}

} // namespace
