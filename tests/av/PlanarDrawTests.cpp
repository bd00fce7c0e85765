// Decoded frames drawn over a whole pixel buffer stay in their planar form: the buffer's bytes
// still show the picture whenever they are asked for, a later partial draw lands on top of it,
// and the writer encodes it in its true colours.
#include "TestClips.h"
#include "platform/av/AVAssetImageGenerator.h"
#include "platform/av/AVAssetReader.h"
#include "platform/av/AVAssetWriter.h"
#include "platform/av/CoreImage.h"

#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The decoded frames of the red-then-blue clip (160 × 120, 10 fps).
std::vector<CVPixelBufferRef> colourSwitchFrames()
{
    const AVAssetPtr asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(TestClip::ColorSwitch)));
    NSError error;
    auto reader = AVAssetReader::initWithAsset(asset, &error);
    auto output = AVAssetReaderTrackOutput::initWithTrack(asset->tracksWithMediaType(AVMediaTypeVideo).at(0),
                                                          AVVideoReaderSettings { kCVPixelFormatType_422YpCbCr8_yuvs, true });
    reader->addOutput(output);
    reader->startReading();
    std::vector<CVPixelBufferRef> frames;
    while (auto sample = output->copyNextSampleBuffer())
        frames.push_back(CMSampleBufferGetImageBuffer(sample));
    return frames;
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

// A 32ARGB buffer with a skip-first context on its memory, as the frame step makes them.
struct Target {
    CVPixelBufferRef buffer;
    CGContextRef context;
    Target(std::size_t w, std::size_t h)
    {
        EXPECT_EQ(CVPixelBufferCreate(kCFAllocatorSystemDefault, w, h, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnSuccess);
        context = CGBitmapContextCreate(CVPixelBufferGetBaseAddress(buffer), w, h, 8, CVPixelBufferGetBytesPerRow(buffer),
                                        CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst);
    }
    QRgb at(int x, int y) const
    {
        const auto* base = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        const uint8_t* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
        return qRgb(p[1], p[2], p[3]);
    }
};

CGImageRef bitmapOf(const CVPixelBufferRef& frame, double scale = 1)
{
    const auto image = CIImage::initWithCVPixelBuffer(frame)->imageByApplyingTransform(CGAffineTransformMakeScale(scale, scale));
    return CIContext::contextWithEAGLContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2))->createCGImage(image, image->extent());
}

TEST(PlanarDrawTest, BytesShowTheWholeDrawAndPartialDrawsLandOnIt)
{
    const auto frames = colourSwitchFrames();
    ASSERT_EQ(frames.size(), 20u);
    const CVPixelBufferRef red = frames.front(), blue = frames.back();

    // Scaled to half size: 80 × 60.
    Target target(80, 60);
    ASSERT_TRUE(target.context);
    ASSERT_TRUE(CGContextDrawImage(target.context, CGRectMake(0, 0, 80, 60), bitmapOf(blue, 0.5)));
    EXPECT_TRUE(isBlue(target.at(0, 0)));
    EXPECT_TRUE(isBlue(target.at(79, 59)));

    // Whole again (red), then the left half blue on top: both must show.
    ASSERT_TRUE(CGContextDrawImage(target.context, CGRectMake(0, 0, 80, 60), bitmapOf(red, 0.5)));
    ASSERT_TRUE(CGContextDrawImage(target.context, CGRectMake(0, 0, 40, 60), bitmapOf(blue, 0.25)));
    EXPECT_TRUE(isBlue(target.at(10, 30)));
    EXPECT_TRUE(isRed(target.at(70, 30)));
}

// Red frames, then blue ones, each drawn over the whole reused buffer and appended: the movie
// shows red, then blue (the writer read each picture before the next draw replaced it).
TEST(PlanarDrawTest, TheWriterEncodesEachDrawnPictureInItsColours)
{
    const auto frames = colourSwitchFrames();
    ASSERT_EQ(frames.size(), 20u);
    const QString dir = TestClips::scratchDir();
    const QString out = dir + "/out.mp4";
    NSError error;
    auto writer = AVAssetWriter::initWithURL(NSURL::fileURLWithPath(out), AVFileTypeMPEG4, &error);
    AVVideoOutputSettings settings;
    settings.codec = AVVideoCodecTypeH264;
    settings.width = 160;
    settings.height = 120;
    auto input = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, settings);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(input, CVPixelBufferAttributes {});
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(kCMTimeZero);

    Target target(160, 120);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(CGContextDrawImage(target.context, CGRectMake(0, 0, 160, 120), bitmapOf(frames[i])));
        ASSERT_TRUE(adaptor->appendPixelBufferWithPresentationTime(target.buffer, CMTimeMake(static_cast<int64_t>(i), 10)));
    }
    input->markAsFinished();
    std::atomic<bool> done { false };
    writer->finishWritingWithCompletionHandler([&done] { done = true; });
    for (int i = 0; i < 2000 && !done; ++i)
        QThread::msleep(5);
    ASSERT_TRUE(done);
    ASSERT_EQ(writer->status(), AVAssetWriterStatusCompleted);

    AVAssetImageGenerator generator(AVAsset::assetWithURL(NSURL::fileURLWithPath(out)));
    for (const auto& [seconds, wantRed] : { std::pair { 0.3, true }, std::pair { 1.5, false } }) {
        const QImage picture = generator.copyCGImageAtTime(CMTimeMakeWithSeconds(seconds, 600), nullptr, &error);
        ASSERT_FALSE(picture.isNull()) << error.description().toStdString();
        const QRgb centre = picture.pixel(picture.width() / 2, picture.height() / 2);
        EXPECT_TRUE(wantRed ? isRed(centre) : isBlue(centre)) << seconds << " s: " << std::hex << centre;
    }
    QDir(dir).removeRecursively();
}

} // namespace
