// The reader and the writer on their own: decoded samples and their times, the writer's
// refusals and failures, and the adaptor's promise that a buffer may be redrawn after append.
#include "TestClips.h"
#include "platform/av/AVAssetImageGenerator.h"
#include "platform/av/AVAssetReader.h"
#include "platform/av/AVAssetWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

namespace {

// Drives the reader and the writer separately, on real clips and in scratch folders. Reader tests
// add track outputs, start reading and pull samples until none are left, checking times, formats
// and counts. Writer tests that complete a movie add the input, start writing, append redrawn
// buffers, mark the input finished, wait for completion and then read the result back. Others list
// the folder to see what a refused, cancelled or dropped writer leaves on disk.
AVAssetPtr assetOf(TestClip clip) { return AVAsset::assetWithURL(NSURL::fileURLWithPath(TestClips::path(clip))); }

TEST(AssetReaderTest, DeliversEveryFrameAndAllTheAudioInOrder)
{
    const AVAssetPtr asset = assetOf(TestClip::VariableRate);
    NSError error;
    auto reader = AVAssetReader::initWithAsset(asset, &error);
    ASSERT_TRUE(reader);
    auto video = AVAssetReaderTrackOutput::initWithTrack(asset->tracksWithMediaType(AVMediaTypeVideo)[0],
                                                         AVVideoReaderSettings { kCVPixelFormatType_422YpCbCr8_yuvs, true });
    auto audio = AVAssetReaderTrackOutput::initWithTrack(asset->tracksWithMediaType(AVMediaTypeAudio)[0], AVAudioReaderSettings {});
    ASSERT_TRUE(reader->canAddOutput(video));
    reader->addOutput(video);
    EXPECT_FALSE(reader->canAddOutput(video)); // once only
    reader->addOutput(audio);
    ASSERT_TRUE(reader->startReading());
    EXPECT_EQ(reader->status(), AVAssetReaderStatusReading);

    std::vector<double> times;
    // The video is drained completely before the first audio sample is requested, so the reader
    // must be able to serve one output while the other waits.
    while (auto sample = video->copyNextSampleBuffer()) {
        times.push_back(CMTimeGetSeconds(CMSampleBufferGetPresentationTimeStamp(sample)));
        const auto buffer = CMSampleBufferGetImageBuffer(sample);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(CVPixelBufferGetPixelFormatType(buffer), kCVPixelFormatType_422YpCbCr8_yuvs);
        EXPECT_EQ(CVPixelBufferGetWidth(buffer), 320u);
    }
    ASSERT_GT(times.size(), 20u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Irregular gaps survive (the clip drops frames in an uneven pattern).
    std::set<long> gaps;
    // Gaps are counted in 30ths of a second and rounded: 0.033 s gives 1 and 0.067 s gives 2. More
    // than one distinct value shows that the spacing was not evened out.
    for (size_t i = 1; i < times.size(); ++i)
        gaps.insert(std::lround((times[i] - times[i - 1]) * 30));
    EXPECT_GT(gaps.size(), 1u);

    double audioSeconds = 0;
    double lastEnd = 0;
    while (auto sample = audio->copyNextSampleBuffer()) {
        const CMAudioPCM* pcm = sample->audio();
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->channels, 2);
        EXPECT_EQ(pcm->sampleRate, 44100);
        EXPECT_NEAR(CMTimeGetSeconds(sample->presentationTimeStamp()), lastEnd, 0.03); // contiguous
        // The next block must start where this one ends: 1024 frames at 44100 Hz, for example,
        // last about 0.023 s.
        lastEnd = CMTimeGetSeconds(sample->presentationTimeStamp()) + double(pcm->frameCount()) / pcm->sampleRate;
        audioSeconds += double(pcm->frameCount()) / pcm->sampleRate;
    }
    EXPECT_NEAR(audioSeconds, 2.0, 0.05);
    // Checked only after both outputs have run dry, since reading is complete when nothing is left
    // on either.
    EXPECT_EQ(reader->status(), AVAssetReaderStatusCompleted);
}

TEST(AssetReaderTest, YuvsBytesAreMadeOnDemandAndTimeRangeLimitsSamples)
{
    const AVAssetPtr asset = assetOf(TestClip::ColorSwitch);
    NSError error;
    auto reader = AVAssetReader::initWithAsset(asset, &error);
    auto video = AVAssetReaderTrackOutput::initWithTrack(asset->tracksWithMediaType(AVMediaTypeVideo)[0],
                                                         AVVideoReaderSettings { kCVPixelFormatType_422YpCbCr8_yuvs, false });
    reader->addOutput(video);
    // The range has to be set before startReading. Its end is exclusive, so the first blue frame,
    // at exactly 1.0 s, stays out and the frames from 0.0 to 0.9 s remain.
    reader->setTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
    ASSERT_TRUE(reader->startReading());
    int frames = 0;
    while (auto sample = video->copyNextSampleBuffer()) {
        const auto buffer = CMSampleBufferGetImageBuffer(sample);
        const auto* yuyv = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        ASSERT_TRUE(yuyv);
        // Red in limited-range YUV: Y low-ish, Cr (V, 4th byte) high.
        EXPECT_LT(yuyv[0], 100);
        // Four bytes describe two neighbouring pixels in the order Y, Cb, Y, Cr. Pure red in
        // BT.601 limited range is about Y 81 and Cr 240, which leaves room on both bounds.
        EXPECT_GT(yuyv[3], 200);
        ++frames;
    }
    EXPECT_EQ(frames, 10); // the first second only: 10 red frames at 10 fps
}

TEST(AssetReaderTest, RefusesWhatItCannotRead)
{
    NSError error;
    for (TestClip clip : { TestClip::ZeroBytes, TestClip::TextFile, TestClip::TruncatedIndex }) {
        // Refusal comes at creation, as a null reader with the error filled in, so a caller never
        // reaches startReading with such a file.
        EXPECT_FALSE(AVAssetReader::initWithAsset(assetOf(clip), &error));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    const AVAssetPtr landscape = assetOf(TestClip::Landscape);
    const AVAssetPtr other = assetOf(TestClip::NoAudio);
    auto reader = AVAssetReader::initWithAsset(landscape, &error);
    // A track of another asset, an unsupported pixel format, a non-PCM audio format.
    EXPECT_FALSE(reader->canAddOutput(AVAssetReaderTrackOutput::initWithTrack(other->tracks()[0], AVVideoReaderSettings {})));
    EXPECT_FALSE(reader->canAddOutput(
        AVAssetReaderTrackOutput::initWithTrack(landscape->tracksWithMediaType(AVMediaTypeVideo)[0], AVVideoReaderSettings { 0x41424344, false })));
    AVAudioReaderSettings aac;
    aac.formatID = kAudioFormatMPEG4AAC;
    EXPECT_FALSE(reader->canAddOutput(AVAssetReaderTrackOutput::initWithTrack(landscape->tracksWithMediaType(AVMediaTypeAudio)[0], aac)));
}

// A writer, one video input and its adaptor in a scratch folder of their own. The input is not yet
// added to the writer, so each test can set options first and must call addInput itself.
struct WriterFixture {
    QString dir = TestClips::scratchDir();
    // Built from dir, so dir must stay declared above it: members are initialised in declaration
    // order.
    QString path = dir + "/out.mp4";
    AVAssetWriterRef writer;
    AVAssetWriterInputRef video;
    AVAssetWriterInputPixelBufferAdaptorRef adaptor;

    explicit WriterFixture(double width = 64, double height = 32)
    {
        NSError error;
        writer = AVAssetWriter::initWithURL(NSURL::fileURLWithPath(path), AVFileTypeMPEG4, &error);
        AVVideoOutputSettings settings;
        settings.width = width;
        settings.height = height;
        settings.compressionProperties.averageBitRate = 200000;
        settings.compressionProperties.profileLevel = AVVideoProfileLevelH264High41;
        video = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, settings);
        // With 30 ticks a second, the frame times i/30 used by the tests fall on whole ticks.
        video->mediaTimeScale = 30;
        adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(video, CVPixelBufferAttributes {});
    }
    // Runs even when a failed ASSERT leaves the test early, so the folder does not stay behind.
    ~WriterFixture() { QDir(dir).removeRecursively(); }

    // Starts finishing and waits up to 30 seconds for the completion handler. True means only that
    // the handler ran; whether the movie was written is told by the writer's status, which callers
    // check next.
    bool finish()
    {
        // Atomic, because the handler may run on another thread while this one polls.
        std::atomic<bool> done { false };
        writer->finishWritingWithCompletionHandler([&] { done = true; });
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 30000)
            QThread::msleep(2);
        return done;
    }
};

// Paints a whole 32ARGB buffer in one opaque colour; the format has four bytes a pixel, so no
// other may be passed.
void fill(const CVPixelBufferRef& buffer, QRgb colour)
{
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y)
        for (size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x) {
            // Rows are stepped by the buffer's own row length, which may exceed width times 4 when
            // rows are padded. Within a pixel the bytes are alpha, red, green, blue.
            uint8_t* p = base + y * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
            p[0] = 255, p[1] = qRed(colour), p[2] = qGreen(colour), p[3] = qBlue(colour);
        }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}

// One buffer serves all twenty frames and is repainted straight after each append. If the writer
// merely kept a reference to it, frames encoded late would show the colour of a later fill.
TEST(AssetWriterTest, ABufferRedrawnRightAfterAppendDoesNotChangeTheFrameAppended)
{
    WriterFixture f;
    ASSERT_TRUE(f.writer->canAddInput(f.video));
    f.writer->addInput(f.video);
    f.writer->setShouldOptimizeForNetworkUse(true);
    ASSERT_TRUE(f.writer->startWriting());
    f.writer->startSessionAtSourceTime(kCMTimeZero);
    CVPixelBufferRef buffer;
    ASSERT_EQ(CVPixelBufferCreate(kCFAllocatorDefault, 64, 32, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnSuccess);
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 0, 255) };
    for (int i = 0; i < 20; ++i) {
        // Integer division groups the frames in fives: 0 to 4 are red, 5 to 9 blue, 10 to 14 red
        // and 15 to 19 blue.
        fill(buffer, colours[(i / 5) % 2]); // five red, five blue, ...
        // Asserted rather than waited for: the input must stay ready through these twenty small
        // frames.
        ASSERT_TRUE(f.video->isReadyForMoreMediaData());
        ASSERT_TRUE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, CMTimeMake(i, 30)));
    }
    // The refusal must not spoil the writer, which still has to complete below with the frames it
    // already took.
    EXPECT_FALSE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, CMTimeMake(19, 30))); // not after the last
    f.video->markAsFinished();
    EXPECT_FALSE(f.video->isReadyForMoreMediaData());
    ASSERT_TRUE(f.finish());
    ASSERT_EQ(f.writer->status(), AVAssetWriterStatusCompleted) << f.writer->error().value_or(NSError()).description().toStdString();

    AVAssetImageGenerator generator(AVAsset::assetWithURL(NSURL::fileURLWithPath(f.path)));
    for (int i = 0; i < 20; ++i) {
        NSError error;
        const QImage frame = generator.copyCGImageAtTime(CMTimeMake(i, 30), nullptr, &error);
        ASSERT_FALSE(frame.isNull()) << error.localizedDescription().toStdString();
        const QRgb c = frame.pixel(32, 16);
        const bool red = (i / 5) % 2 == 0;
        // The colour is worked out from the index as in the filling loop, so a frame that is
        // shifted across a group boundary or overwritten shows up here.
        EXPECT_TRUE(red ? (qRed(c) > 180 && qBlue(c) < 80) : (qBlue(c) > 180 && qRed(c) < 80)) << "frame " << i;
    }
}

TEST(AssetWriterTest, RefusesBadDestinationsAndInputs)
{
    const QString dir = TestClips::scratchDir();
    NSError error;
    // An empty file is enough: a destination that exists is refused whatever it holds.
    QFile existing(dir + "/there.mp4");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_FALSE(AVAssetWriter::initWithURL(NSURL::fileURLWithPath(dir + "/there.mp4"), AVFileTypeMPEG4, &error));
    EXPECT_EQ(error.code(), -11823);
    EXPECT_FALSE(AVAssetWriter::initWithURL(NSURL::fileURLWithPath(dir + "/no/such/folder.mp4"), AVFileTypeMPEG4, &error));
    EXPECT_FALSE(AVAssetWriter::initWithURL(NSURL::fileURLWithPath(dir + "/a.mov"), "com.apple.quicktime-movie", &error));

    auto writer = AVAssetWriter::initWithURL(NSURL::fileURLWithPath(dir + "/new.mp4"), AVFileTypeMPEG4, &error);
    ASSERT_TRUE(writer);
    // Each pair has one bad side beside an acceptable one: zero, odd width, odd height, too wide,
    // fractional. Sides must be even because 4:2:0 video stores one colour sample for every two
    // pixels each way. The same writer is asked every time, as a refused input is never added.
    for (auto [w, h] : { std::pair { 0.0, 32.0 }, { 63.0, 32.0 }, { 64.0, 31.0 }, { 10000.0, 64.0 }, { 64.5, 32.0 } }) {
        AVVideoOutputSettings settings;
        settings.width = w;
        settings.height = h;
        EXPECT_FALSE(writer->canAddInput(AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, settings))) << w << "x" << h;
    }
    AVAudioOutputSettings audio;
    audio.numberOfChannels = 6;
    EXPECT_FALSE(writer->canAddInput(AVAssetWriterInput::initWithMediaType(AVMediaTypeAudio, audio)));
    EXPECT_FALSE(QFile::exists(dir + "/new.mp4")); // nothing is created before startWriting
    QDir(dir).removeRecursively();
}

// Everything in the folder, hidden entries included.
QStringList folderEntries(const QString& dir)
{
    // Qt leaves dot files out of a listing unless Hidden is given, and the writer's part file is
    // one. Files alone keeps out subfolders and the dot entries.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(AssetWriterTest, CancelDeletesTheUnfinishedFile)
{
    WriterFixture f;
    f.writer->addInput(f.video);
    ASSERT_TRUE(f.writer->startWriting());
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(kCFAllocatorDefault, 64, 32, kCVPixelFormatType_32ARGB, nullptr, &buffer);
    // No session start was set before this append; the writer must take the frame all the same.
    EXPECT_TRUE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, kCMTimeZero));
    // While it is written, the movie is a hidden part file; nothing has the final name.
    const QStringList writing = folderEntries(f.dir);
    ASSERT_EQ(writing.size(), 1);
    EXPECT_TRUE(writing[0].startsWith(".tessarin-part-")) << writing[0].toStdString();
    EXPECT_FALSE(QFile::exists(f.path));
    f.writer->cancelWriting();
    EXPECT_EQ(f.writer->status(), AVAssetWriterStatusCancelled);
    EXPECT_EQ(folderEntries(f.dir), QStringList());
    // After a cancel the adaptor refuses frames, even one with a later time that would otherwise
    // be in order.
    EXPECT_FALSE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, CMTimeMake(1, 30)));
}

TEST(AssetWriterTest, TheMovieGetsItsNameOnlyWhenWholeWithOrWithoutFastStart)
{
    for (const bool fastStart : {false, true}) {
        SCOPED_TRACE(fastStart ? "fast start" : "index at the end");
        WriterFixture f;
        // Chosen before startWriting, as it decides how the finished file is laid out.
        f.writer->shouldOptimizeForNetworkUse = fastStart;
        f.writer->addInput(f.video);
        ASSERT_TRUE(f.writer->startWriting());
        CVPixelBufferRef buffer;
        CVPixelBufferCreate(kCFAllocatorDefault, 64, 32, kCVPixelFormatType_32ARGB, nullptr, &buffer);
        for (int i = 0; i < 6; ++i) {
            fill(buffer, i % 2 ? qRgb(250, 0, 0) : qRgb(0, 0, 250));
            ASSERT_TRUE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, CMTimeMake(i, 30)));
        }
        EXPECT_FALSE(QFile::exists(f.path));
        f.video->markAsFinished();
        ASSERT_TRUE(f.finish());
        ASSERT_EQ(f.writer->status(), AVAssetWriterStatusCompleted) << (f.writer->error() ? f.writer->error()->description().toStdString() : "");
        // The exact list matters: the final name must be there and no part file may be left beside
        // it.
        EXPECT_EQ(folderEntries(f.dir), QStringList{"out.mp4"});
        QFile file(f.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // In an MP4 file moov holds the index and mdat the coded media. A box's name follows its
        // four-byte size, so a position found is above 0, and a missing name gives -1.
        const qsizetype moov = bytes.indexOf("moov"), mdat = bytes.indexOf("mdat");
        ASSERT_GT(moov, 0);
        ASSERT_GT(mdat, 0);
        // One comparison covers both rounds: the index comes first with fast start and after the
        // media without it.
        EXPECT_EQ(moov < mdat, fastStart);
        const AVAssetPtr asset = AVAsset::assetWithURL(NSURL::fileURLWithPath(f.path));
        ASSERT_TRUE(asset->isReadable()) << asset->loadError().toStdString();
        EXPECT_EQ(asset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    }
}

TEST(AssetWriterTest, AWriterDroppedUnfinishedLeavesNothing)
{
    WriterFixture f;
    f.writer->addInput(f.video);
    ASSERT_TRUE(f.writer->startWriting());
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(kCFAllocatorDefault, 64, 32, kCVPixelFormatType_32ARGB, nullptr, &buffer);
    EXPECT_TRUE(f.adaptor->appendPixelBufferWithPresentationTime(buffer, kCMTimeZero));
    EXPECT_EQ(folderEntries(f.dir).size(), 1);
    // All three handles are dropped so that nothing in the fixture can keep the writer alive. The
    // folder is then listed before the fixture's destructor removes it, which would hide a
    // leftover.
    f.adaptor.reset();
    f.video.reset();
    f.writer.reset();
    EXPECT_EQ(folderEntries(f.dir), QStringList());
}

TEST(AudioChannelLayoutTest, StereoRecordIs32LittleEndianBytes)
{
    // The braces zero every field, so all bytes after the tag are known.
    AudioChannelLayout layout {};
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    const QByteArray bytes = audioChannelLayoutData(layout);
    ASSERT_EQ(bytes.size(), 32);
    // The tag 0x00650002 is stored low byte first. The length is given because the literal
    // contains zero bytes, where a plain C string would end.
    EXPECT_EQ(bytes.left(4), QByteArray("\x02\x00\x65\x00", 4));
    // The 4 tag bytes and these 28 make up the 32 checked above.
    EXPECT_EQ(bytes.mid(4), QByteArray(28, '\0'));
}

} // namespace
