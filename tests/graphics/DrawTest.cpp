// Image contexts and drawing: bitmap sizes, the per-thread stack, failed contexts, resampling
// quality (no aliasing on large reductions), lazy images drawn at reduced size.
#include "TestImages.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Resample.h"
#include "platform/graphics/UIGraphics.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

// One row of the size table: what is asked for, and what the context must then report. The points
// can differ from the requested size because they follow the whole pixels: 100.5 at scale 1
// becomes 101 pixels and so 101 points, while 50 × 40 at scale 2 becomes 100 × 80 pixels and stays
// 50 × 40 points.
struct ContextCase {
    QSizeF size;
    double scale;
    QSize pixels;   // empty: no usable context
    QSizeF points;
};

class ContextSize : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ContextSize, BitmapSizeFollowsSizeAndScale)
{
    const ContextCase c = GetParam();
    UIGraphicsBeginImageContextWithOptions(c.size, false, c.scale);
    const UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    // Ended before any check, so that the early return below, or a failed assertion, leaves no
    // context on this thread's stack for the next test.
    UIGraphicsEndImageContext();
    if (c.pixels.isEmpty()) {
        EXPECT_EQ(image, nullptr);
        return;
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelSize(), c.pixels);
    EXPECT_EQ(image->size(), c.points);
}

// The first row is a hair above 999 and must not become 1000, yet 100.5 must go up to 101, so
// neither plain rounding up nor truncation passes. Among the refused sizes, 20001 × 20001 fails on
// area, while 70000 × 1 has few pixels and fails on the length of one side.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ContextSize,
    ::testing::Values(ContextCase{{999.0000000000001, 666}, 1.0, {999, 666}, {999, 666}},
                      ContextCase{{3000 * (666.0 / 2000), 2000 * (666.0 / 2000)}, 1.0, {999, 666}, {999, 666}},
                      ContextCase{{1000, 3024 * (1000.0 / 4032)}, 1.0, {1000, 750}, {1000, 750}},
                      ContextCase{{100.5, 10}, 1.0, {101, 10}, {101, 10}},
                      ContextCase{{50, 40}, 2.0, {100, 80}, {50, 40}},
                      ContextCase{{50, 40}, 0.0, {50, 40}, {50, 40}},   // screen scale
                      ContextCase{{0, 40}, 1.0, {}, {}},
                      ContextCase{{-5, 40}, 1.0, {}, {}},
                      ContextCase{{std::nan(""), 40}, 1.0, {}, {}},
                      ContextCase{{20001, 20001}, 1.0, {}, {}},         // 400 megapixels
                      ContextCase{{70000, 1}, 1.0, {}, {}},
                      ContextCase{{10, 10}, -1.0, {}, {}}));

// Keeps two contexts open on this thread, then checks that another thread sees neither of them and
// that a Begin which fails still uses up exactly one End.
TEST(ImageContext, StackIsPerThreadAndFailedContextsStayPaired)
{
    UIGraphicsBeginImageContextWithOptions(QSizeF(10, 10), true, 1);
    UIGraphicsBeginImageContextWithOptions(QSizeF(20, 20), false, 1);
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->size(), QSizeF(20, 20));

    // A new thread starts with an empty stack although two contexts are open here, and its own
    // Begin and End must leave those two alone.
    std::thread other([] {
        EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
        UIGraphicsBeginImageContext(QSizeF(3, 3));
        EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->size(), QSizeF(3, 3));
        UIGraphicsEndImageContext();
    });
    other.join();

    UIGraphicsBeginImageContextWithOptions(QSizeF(0, 0), false, 1);   // cannot be made
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIImage::imageWithQImage(testimg::quadrants(4, 4))->drawInRect(QRectF(0, 0, 4, 4));   // draws nothing
    // Takes off the entry of the failed context. If a failed Begin pushed nothing, this would
    // remove the 20 × 20 context and the next check would see 10 × 10.
    UIGraphicsEndImageContext();

    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext()->size(), QSizeF(20, 20));
    UIGraphicsEndImageContext();
    const UIImagePtr opaque = UIGraphicsGetImageFromCurrentImageContext();
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->size(), QSizeF(10, 10));
    // Nothing was drawn into this context; an opaque one starts as solid black, and qRgb carries
    // alpha 255, so the alpha is compared too.
    EXPECT_EQ(opaque->qImage().pixel(5, 5), qRgb(0, 0, 0));
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
    UIGraphicsEndImageContext();   // nothing left: no effect
}

TEST(ImageContext, DrawsIntoTheRectOnly)
{
    UIGraphicsBeginImageContextWithOptions(QSizeF(100, 100), false, 1);
    // Covers x from 10 to 60 and y from 20 to 50, stretching the square source to 50 × 30. The
    // quadrants meet at (35, 35), so the colour samples at (20, 26) and (50, 44) lie well inside
    // the first and the last one.
    UIImage::imageWithQImage(testimg::quadrants(40, 40))->drawInRect(QRectF(10, 20, 50, 30));
    const QImage result = UIGraphicsGetImageFromCurrentImageContext()->qImage();
    UIGraphicsEndImageContext();
    EXPECT_EQ(qAlpha(result.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(result.pixel(70, 60)), 0);
    EXPECT_EQ(qAlpha(result.pixel(35, 35)), 255);
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(result, 20, 26), testimg::quadrantColor(0), 8));
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(result, 50, 44), testimg::quadrantColor(3), 8));
}

TEST(ImageContext, ImageTakenEarlierDoesNotChangeWhenDrawingGoesOn)
{
    UIGraphicsBeginImageContextWithOptions(QSizeF(10, 10), true, 1);
    UIGraphicsGetCurrentContext()->fillRect(QRectF(0, 0, 10, 10), Qt::red);
    // This image has to be a snapshot: the fill and the image drawing below go to the same context
    // and must not show through in it.
    const UIImagePtr first = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsGetCurrentContext()->fillRect(QRectF(0, 0, 5, 10), Qt::blue);
    UIImage::imageWithQImage(testimg::quadrants(10, 10))->drawInRect(QRectF(5, 5, 5, 5));
    const UIImagePtr second = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(first->qImage().pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(first->qImage().pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_EQ(second->qImage().pixel(2, 2), qRgb(0, 0, 255));
    // Right of the blue strip (x below 5) and above the drawn image (y from 5), so the first red
    // fill must still be there.
    EXPECT_EQ(second->qImage().pixel(7, 2), qRgb(255, 0, 0));
    EXPECT_NE(second->qImage().pixel(8, 8), qRgb(255, 0, 0));
}

TEST(ImageContext, ScaleTwoDrawsAtPixelResolution)
{
    UIGraphicsBeginImageContextWithOptions(QSizeF(20, 10), true, 2);
    // 20 × 10 points at scale 2 are 40 × 20 pixels, the size of the source, so each source pixel
    // lands on one target pixel. The comparison below is exact, and any blending of neighbours
    // would fail it.
    UIImage::imageWithQImage(testimg::quadrants(40, 20))->drawInRect(QRectF(0, 0, 20, 10));
    const UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_EQ(image->pixelSize(), QSize(40, 20));
    EXPECT_EQ(image->qImage(), testimg::quadrants(40, 20));   // 1:1, no filtering
}

// ---- resampling quality ----------------------------------------------------------------------

QImage drawScaled(const UIImagePtr& image, QSize size)
{
    // With scale 1, points and pixels agree, so the result has exactly the requested size. The
    // image is dereferenced unchecked below, so callers must pass a size for which a context can
    // be made.
    UIGraphicsBeginImageContextWithOptions(QSizeF(size), true, 1);
    image->drawInRect(QRectF(QPointF(0, 0), QSizeF(size)));
    const QImage result = UIGraphicsGetImageFromCurrentImageContext()->qImage();
    UIGraphicsEndImageContext();
    return result;
}

struct PatternCase {
    // Becomes the suffix of the test name, so it must be unique and hold just letters, digits and
    // underscores, hence "2_5" for 2.5.
    const char* name;
    std::function<int(int, int)> value;   // grey level at (x, y)
    double mean;
};

class NoAliasing : public ::testing::TestWithParam<PatternCase> {};

// Each output pixel stands for 10 × 10 source pixels. Plain averaging over such blocks is not
// enough: ten columns of the period 3 stripes hold three or four lit ones, giving about 77 or 102,
// a range far above the 6 allowed.
TEST_P(NoAliasing, TenfoldReductionOfFineDetailIsEvenGrey)
{
    const PatternCase c = GetParam();
    QImage pattern(1000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x) {
            const int v = c.value(x, y);
            pattern.setPixel(x, y, qRgb(v, v, v));
        }
    const QImage small = drawScaled(UIImage::imageWithQImage(pattern), QSize(100, 100));
    // The outermost ring sees the pattern on one side only; aliasing shows across the inside.
    int lo = 255, hi = 0;
    for (int y = 1; y < 99; ++y)
        for (int x = 1; x < 99; ++x) {
            lo = std::min(lo, qGreen(small.pixel(x, y)));
            hi = std::max(hi, qGreen(small.pixel(x, y)));
        }
    EXPECT_LE(hi - lo, 6) << c.name << ": range " << lo << ".." << hi;
    // Needed besides the range check: taking every tenth pixel of the checkerboard hits one colour
    // throughout, which is perfectly even but 0 or 255 instead of about 127.5.
    EXPECT_NEAR((lo + hi) / 2.0, c.mean, 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NoAliasing,
    ::testing::Values(PatternCase{"Checkerboard", [](int x, int y) { return (x + y) % 2 ? 255 : 0; }, 127.5},
                      PatternCase{"StripesPeriod3", [](int x, int) { return x % 3 == 0 ? 255 : 0; }, 85},
                      PatternCase{"DiagonalWavesPeriod2_5",
                                  [](int x, int y) { return int(127.5 + 127.5 * std::cos(2 * M_PI * (x + 0.5 * y) / 2.5)); },
                                  127.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resample, SmoothContentKeepsItsShapeAndOddSizesWork)
{
    const QImage photo = testimg::photoLike(900, 700, 5);
    // Qt's own smooth scaling serves as an independent yardstick. The factors, about 2.99 and
    // 3.004, are not whole and differ per axis, so a slip in position would lower the score.
    const QImage reference = photo.scaled(QSize(301, 233), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage ours = resampleImage(photo, QSize(301, 233));
    ASSERT_EQ(ours.size(), QSize(301, 233));
    EXPECT_GT(testimg::psnr(ours, reference), 30.0);
    EXPECT_EQ(resampleImage(photo, QSize(1, 1)).size(), QSize(1, 1));
    EXPECT_EQ(resampleImage(photo, QSize(1800, 1400)).size(), QSize(1800, 1400));   // enlarging
    EXPECT_TRUE(resampleImage(photo, QSize(0, 5)).isNull());
    EXPECT_TRUE(resampleImage(QImage(), QSize(5, 5)).isNull());
}

// 200 × 200, transparent on the left half, opaque white on the right.
QImage halfTransparent()
{
    QImage image(200, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 200; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    return image;
}

// halfTransparent() made 37 × 37: valid premultiplied pixels, the two halves kept.
void expectHalfTransparentAt37(const QImage& out)
{
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Read from the raw scan line because pixel() would undo the premultiplication and
            // hide a colour above its alpha. Checking red is enough, as the source is white or
            // fully transparent.
            const QRgb p = reinterpret_cast<const QRgb*>(out.constScanLine(y))[x];
            ASSERT_LE(qRed(p), qAlpha(p)) << x << "," << y;
        }
    // The edge between the halves falls at 18.5 of 37 columns. Columns 2 and 34 are far from it,
    // so filtering across the edge must not reach them.
    EXPECT_EQ(qAlpha(out.pixel(2, 18)), 0);
    EXPECT_EQ(qAlpha(out.pixel(34, 18)), 255);
}

TEST(Resample, TransparencyStaysValidPremultiplied)
{
    const QImage out = resampleImage(halfTransparent(), QSize(37, 37));
    // Checked first because the helper reads the rows as 32-bit premultiplied pixels.
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    expectHalfTransparentAt37(out);
}

// The quick stand-in: the right size and format from any source format, close to the filtered
// picture on smooth content, transparency kept valid, nothing for a null source or empty size.
TEST(SampleImage, QuickCopyOfAnyFormatLooksLikeTheFilteredOne)
{
    const QImage photo = testimg::photoLike(900, 700, 5);
    const QImage reference = resampleImage(photo, QSize(120, 90));
    const struct {
        const char* name;
        QImage::Format format;
    } cases[] = {
        {"RGB32", QImage::Format_RGB32},
        {"RGB888", QImage::Format_RGB888},
        {"ARGB32", QImage::Format_ARGB32},
        {"Grayscale8", QImage::Format_Grayscale8},
    };
    for (const auto& c : cases) {
        const QImage source = photo.convertToFormat(c.format);
        const QImage out = sampleImage(source, QSize(120, 90));
        ASSERT_EQ(out.size(), QSize(120, 90)) << c.name;
        // The format follows whether the source format can hold alpha, not whether any pixel is
        // transparent: the opaque photo in ARGB32 still gives a premultiplied result.
        EXPECT_EQ(out.format(), source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) << c.name;
        // Grey conversion drops the colour, so that case is measured against its own filtered
        // version instead of the coloured reference.
        const QImage expected = c.format == QImage::Format_Grayscale8 ? resampleImage(source, QSize(120, 90)) : reference;
        EXPECT_GT(testimg::psnr(out.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32)), 24.0) << c.name;
    }
    expectHalfTransparentAt37(sampleImage(halfTransparent(), QSize(37, 37)));
    EXPECT_EQ(sampleImage(photo, QSize(1800, 1400)).size(), QSize(1800, 1400));   // enlarging
    EXPECT_TRUE(sampleImage(photo, QSize(0, 5)).isNull());
    EXPECT_TRUE(sampleImage(QImage(), QSize(5, 5)).isNull());
}

// ---- lazy images -----------------------------------------------------------------------------

TEST(DrawLazy, EncodedPhotoDrawnSmallMatchesTheFullDecodeResampled)
{
    const QByteArray jpeg = testimg::plainJpeg(testimg::photoLike(2000, 1500, 9), 92);
    const UIImagePtr lazy = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(lazy);
    EXPECT_EQ(lazy->size(), QSizeF(2000, 1500));
    EXPECT_EQ(lazy->sourceData(), jpeg);
    const QImage viaDct = drawScaled(lazy, QSize(200, 150));
    // The yardstick decodes all pixels first and then resamples. Drawing the lazy image may take a
    // shorter way, but must stay within 35 dB of this.
    const QImage viaFull = resampleImage(ImageDecoding::decodeData(jpeg), QSize(200, 150));
    EXPECT_GT(testimg::psnr(viaDct, viaFull), 35.0);

    // Stretched drawing (aspect not kept) reaches every corner.
    const QImage stretched = drawScaled(lazy, QSize(500, 500));
    EXPECT_EQ(stretched.size(), QSize(500, 500));
    EXPECT_GT(testimg::psnr(stretched, resampleImage(ImageDecoding::decodeData(jpeg), QSize(500, 500))), 35.0);
}

TEST(DrawLazy, FileImageReadsTheFileWhenDrawn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The pixels are stored turned for orientation 6 and the EXIF block says so. The 60 × 30 size
    // and the second quadrant's colour at the upper right come out right only if that orientation
    // is applied.
    file.write(testimg::withExif(testimg::plainJpeg(testimg::storedFor(testimg::quadrants(60, 30), 6)), testimg::exifBlock(6)));
    // Closing flushes the buffered bytes, so that the image opened by path below finds a complete
    // file.
    file.close();
    const UIImagePtr image = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSizeF(60, 30));
    EXPECT_EQ(image->sourcePath(), path);
    EXPECT_TRUE(testimg::colorNear(testimg::meanColor(drawScaled(image, QSize(60, 30)), 45, 7), testimg::quadrantColor(1), 25));
    ASSERT_TRUE(QFile::remove(path));
    // The earlier drawing at full size must not have left decoded pixels behind in the image: they
    // are read from the path again, and the JPEG encoder then returns empty data.
    EXPECT_TRUE(image->qImage().isNull());   // gone: no pixels, no crash
    EXPECT_TRUE(UIImageJPEGRepresentation(image, 0.5).isEmpty());
}

} // namespace
