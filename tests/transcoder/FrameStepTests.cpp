// The frame step on its own: the output buffer takes the turned frame's size, is made once and
// reused, and carries the frame's time to the writer.
#include "TestClips.h"
#include "engine/transcoder/FramePump.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Drives compressFrame three times per transform against a started MP4 writer, keeping one
// CompressionContext across the calls so that what the first call stores there can be compared
// with what the later ones leave. A case pairs a transform with the buffer size expected from a
// 64×32 source, which both turns swap to 32×64. A separate test pins the default configuration,
// one transform's number and matrix, and the fields of CompressionError.
struct StepCase {
    const char* name;
    CompressionTransform transform;
    size_t width, height;
};

class FrameStepTest : public testing::TestWithParam<StepCase> { };

TEST_P(FrameStepTest, OutputBufferHasTheTurnedSizeAndIsReused)
{
    const StepCase& c = GetParam();
    const QString dir = TestClips::scratchDir();
    NSError error;
    auto writer = AVAssetWriter::initWithURL(NSURL::fileURLWithPath(dir + "/out.mp4"), AVFileTypeMPEG4, &error);
    // The writer stays at 64×32 in every case, so an expected 32×64 buffer can only come from the
    // transform, not from these settings.
    AVVideoOutputSettings settings;
    settings.width = 64;
    settings.height = 32;
    auto input = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, settings);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(input, CVPixelBufferAttributes {});
    // Inputs have to be added before writing starts.
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());

    const auto imageContext = CIContext::contextWithEAGLContext(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2));
    CompressionContext context;
    context.colorSpace = CGColorSpaceCreateDeviceRGB();
    CVPixelBufferRef source;
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 64, 32, kCVPixelFormatType_422YpCbCr8_yuvs, nullptr, &source), kCVReturnSuccess);

    const CVPixelBuffer* firstBuffer = nullptr;
    for (int i = 0; i < 3; ++i) {
        // Frame i is stamped i/30 s and lasts 1/30 s, so the times 0, 1/30 and 2/30 rise from
        // frame to frame.
        auto sample = std::make_shared<const CMSampleBuffer>(CMTimeMake(i, 30), CMTimeMake(1, 30), source);
        ASSERT_TRUE(compressFrame(imageContext, context, affineTransformFor(c.transform), adaptor, sample));
        ASSERT_TRUE(context.pxbuffer && context.cgContext);
        EXPECT_EQ(CVPixelBufferGetWidth(context.pxbuffer), c.width);
        EXPECT_EQ(CVPixelBufferGetHeight(context.pxbuffer), c.height);
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(context.pxbuffer), kCVPixelFormatType_32ARGB);
        if (i == 0)
            firstBuffer = context.pxbuffer.get();
        // Trivially true on the first pass; on the next two, a buffer made anew while the context
        // still held the old one would show as a different address.
        EXPECT_EQ(context.pxbuffer.get(), firstBuffer);
    }
    // The frames went in at their times: the next time at or before them is refused.
    EXPECT_FALSE(adaptor->appendPixelBufferWithPresentationTime(context.pxbuffer, CMTimeMake(2, 30)));
    // The refused append, at the last frame's own 2/30 s, must not have put the writer into a
    // failed state.
    EXPECT_EQ(writer->status(), AVAssetWriterStatusWriting);
    writer->cancelWriting();
    context.drop();
    EXPECT_FALSE(context.pxbuffer || context.cgContext);
    QDir(dir).removeRecursively();
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Transforms, FrameStepTest,
                         testing::Values(StepCase { "identity", CompressionTransform::identity, 64, 32 },
                                         StepCase { "rotate270", CompressionTransform::rotate270, 32, 64 },
                                         StepCase { "rotate90Mirrored", CompressionTransform::rotate90Mirrored, 32, 64 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressionConfigTest, DefaultsAndTransforms)
{
    const CompressionConfig& config = defaultConfig();
    EXPECT_EQ(config.videoBitrate, 768000);
    EXPECT_EQ(config.maxKeyFrameInterval, 30);
    EXPECT_EQ(config.profileLevel, AVVideoProfileLevelH264High41);
    EXPECT_EQ(config.audioSampleRate, 22050);
    EXPECT_EQ(config.audioBitrate, 80000);
    // Comparing addresses shows that repeated calls return the same object, not equal copies.
    EXPECT_EQ(&defaultConfig(), &config);
    EXPECT_EQ(static_cast<int>(CompressionTransform::rotate90Mirrored), 2);
    const CGAffineTransform mirrored = affineTransformFor(CompressionTransform::rotate90Mirrored);
    EXPECT_NEAR(mirrored.b, -1, 1e-12); // (1, 0) → mirrored (−1, 0) → turned (0, −1)
    // (0, 1) → mirrored (0, 1) → turned (−1, 0)
    EXPECT_NEAR(mirrored.c, -1, 1e-12);
    const CompressionError error("Cannot add video input");
    EXPECT_EQ(error.title, "Cannot add video input");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription(), "Cannot add video input");
}

} // namespace
