// Frame images: quarter turns and mirrors land every pixel where it belongs, drawing writes
// into the context's memory, and pixel buffers give their bytes in their declared format.
#include "platform/av/CoreImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A 2 × 3 picture (rows top to bottom: A B / C D / E F) in a 32ARGB buffer.
const QRgb A = qRgb(255, 0, 0), B = qRgb(0, 255, 0), C = qRgb(0, 0, 255), D = qRgb(255, 255, 0), E = qRgb(0, 255, 255),
           F = qRgb(255, 0, 255);

CVPixelBufferRef sixColours()
{
    CVPixelBufferRef buffer;
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 2, 3, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const QRgb colours[3][2] = { { A, B }, { C, D }, { E, F } };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
            p[0] = 255, p[1] = qRed(colours[y][x]), p[2] = qGreen(colours[y][x]), p[3] = qBlue(colours[y][x]);
        }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

struct TurnCase {
    const char* name;
    CGAffineTransform transform;
    int width, height;
    std::vector<QRgb> rows; // expected pixels, rows top to bottom
};

class FrameTurnTest : public testing::TestWithParam<TurnCase> { };

TEST_P(FrameTurnTest, EveryPixelLandsWhereTheTurnPutsIt)
{
    const TurnCase& c = GetParam();
    const auto context = CIContext::contextWithEAGLContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2));
    const auto image = CIImage::initWithCVPixelBuffer(sixColours())->imageByApplyingTransform(c.transform);
    const CGImageRef bitmap = context->createCGImage(image, image->extent());
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(CGImageGetWidth(bitmap), size_t(c.width));
    ASSERT_EQ(CGImageGetHeight(bitmap), size_t(c.height));
    const QImage pixels = bitmap->image();
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(pixels.pixel(x, y) | 0xff000000u, c.rows[y * c.width + x]) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Turns, FrameTurnTest,
    testing::Values(TurnCase { "identity", CGAffineTransformIdentity, 2, 3, { A, B, C, D, E, F } },
                    // A quarter turn clockwise on screen: the left column becomes the top row.
                    TurnCase { "rotate270", CGAffineTransformMakeRotation(M_PI * 3 / 2), 3, 2, { E, C, A, F, D, B } },
                    // Mirrored, then a quarter turn counter-clockwise: a transpose.
                    TurnCase { "rotate90_mirrored", CGAffineTransformScale(CGAffineTransformMakeRotation(M_PI / 2), -1, 1), 3, 2,
                               { A, C, E, B, D, F } },
                    TurnCase { "half_turn", CGAffineTransformMakeRotation(M_PI), 2, 3, { F, E, D, C, B, A } },
                    TurnCase { "mirror_y", CGAffineTransformMakeScale(1, -1), 2, 3, { E, F, C, D, A, B } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameImageTest, TransformOffTheGridGivesNoBitmap)
{
    const auto context = CIContext::contextWithEAGLContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2));
    const auto image = CIImage::initWithCVPixelBuffer(sixColours())->imageByApplyingTransform(CGAffineTransformMakeRotation(0.3));
    EXPECT_FALSE(context->createCGImage(image, image->extent()));
    const auto straight = CIImage::initWithCVPixelBuffer(sixColours());
    EXPECT_FALSE(context->createCGImage(straight, CGRectMake(0, 0, 1, 1))); // not the whole extent
}

TEST(FrameImageTest, DrawingFillsTheContextMemoryScaledAndUpright)
{
    const auto context = CIContext::contextWithEAGLContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2));
    const auto image = CIImage::initWithCVPixelBuffer(sixColours());
    const CGImageRef bitmap = context->createCGImage(image, image->extent());
    // 4 × 6 skip-first pixels: the picture doubled, top row first in memory.
    std::vector<uint8_t> memory(4 * 6 * 4, 0x7f);
    const auto cg = CGBitmapContextCreate(memory.data(), 4, 6, 8, 16, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst);
    ASSERT_TRUE(cg);
    ASSERT_TRUE(CGContextDrawImage(cg, CGRectMake(0, 0, 4, 6), bitmap));
    auto rgbAt = [&](int x, int y) {
        const uint8_t* p = &memory[(y * 4 + x) * 4];
        return qRgb(p[1], p[2], p[3]);
    };
    EXPECT_EQ(rgbAt(0, 0), A);
    EXPECT_EQ(rgbAt(3, 0), B);
    EXPECT_EQ(rgbAt(0, 5), E);
    EXPECT_EQ(rgbAt(3, 5), F);
    EXPECT_FALSE(CGContextDrawImage(cg, CGRectMake(2, 0, 4, 6), bitmap)); // outside the context
    EXPECT_FALSE(CGBitmapContextCreate(nullptr, 4, 6, 8, 16, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst));
    EXPECT_FALSE(CGBitmapContextCreate(memory.data(), 4, 6, 8, 8, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst));
}

TEST(PixelBufferTest, CreationChecksAndStableMemory)
{
    CVPixelBufferRef buffer;
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 0, 10, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnInvalidSize);
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 60000, 60000, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnInvalidSize);
    EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 8, 8, 0x12345678, nullptr, &buffer), kCVReturnInvalidPixelFormat);
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 6, 4, kCVPixelFormatType_422YpCbCr8_yuvs, nullptr, &buffer), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), kCVPixelFormatType_422YpCbCr8_yuvs);
    EXPECT_GE(CVPixelBufferGetBytesPerRow(buffer), 12u);
    void* first = CVPixelBufferGetBaseAddress(buffer);
    // An image made from the buffer keeps the picture of that moment and never moves the memory.
    const auto image = CIImage::initWithCVPixelBuffer(buffer);
    const auto bitmap = CIContext().createCGImage(image, image->extent());
    ASSERT_TRUE(bitmap);
    std::memset(first, 0xff, CVPixelBufferGetBytesPerRow(buffer) * 4);
    EXPECT_EQ(CVPixelBufferGetBaseAddress(buffer), first);
    // All-zero YUV bytes are a saturated green; the later all-0xff bytes would be magenta.
    const QRgb kept = bitmap->image().pixel(0, 0);
    EXPECT_LT(qRed(kept), 40);
    EXPECT_GT(qGreen(kept), 100);

    const auto pool = std::make_shared<CVPixelBufferPool>(4, 4, kCVPixelFormatType_32BGRA);
    CVPixelBufferRef a, b, c;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &a), kCVReturnSuccess);
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &b), kCVReturnSuccess);
    EXPECT_NE(a, b); // a held buffer is not handed out twice
    const CVPixelBuffer* released = b.get();
    b.reset();
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &c), kCVReturnSuccess);
    EXPECT_EQ(c.get(), released); // a returned buffer is reused
}

} // namespace
