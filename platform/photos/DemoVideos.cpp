/*
 * Encodes a fixed list of short clips with AVAssetWriter. write goes through the plans, skips
 * names already present, and has writeVideo produce each remaining file before its modification
 * time is set to the planned date. writeVideo feeds rendered pictures and generated sine samples
 * to the writer by turns and waits until the file is finished. Errors travel back as text, and one
 * failed clip doesn't stop the others.
 */
#include "DemoVideos.h"

#include "DemoScenes.h"
#include "platform/av/AVAssetWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace {

// 44100 / 30 is exactly 1470 audio samples per picture, so the sound limit computed for each frame
// needs no rounding.
constexpr int kFrameRate = 30;
constexpr int kSampleRate = 44100;
constexpr int kAudioChunk = 1024;

// `upright` is the size a viewer sees; for a sideways clip of 180x320 the encoded pictures are
// 320x180.
struct VideoPlan {
    QString name;
    QSize upright;        // as shown
    bool sideways;        // stored a quarter turn counter-clockwise, shown turned back
    double seconds;
    unsigned seed;
    double toneHz;        // 0: no sound
    QDateTime recorded;
};

std::vector<VideoPlan> videoPlans()
{
    // Fixed and in UTC, so the dates don't depend on the machine's clock or time zone.
    const QDateTime base(QDate(2024, 2, 10), QTime(16, 30), Qt::UTC);
    return {
        {QStringLiteral("VID_3001.MP4"), {320, 240}, false, 3.0, 31, 440, base},
        {QStringLiteral("VID_3002.MOV"), {180, 320}, true, 2.0, 32, 523.25, base.addDays(9)},
        {QStringLiteral("VID_3003.MP4"), {320, 240}, false, 2.0, 33, 0, base.addDays(20)},
        // The same opening scene, two lengths.
        {QStringLiteral("VID_3004.MP4"), {320, 240}, false, 2.0, 34, 329.63, base.addDays(31)},
        {QStringLiteral("VID_3005.MP4"), {320, 240}, false, 4.0, 34, 392, base.addDays(32)},
        {QStringLiteral("VID_3006.MP4"), {480, 270}, false, 3.0, 36, 659.25, base.addDays(47)},
    };
}

// Copies row by row because the buffer's rows may be padded to a longer stride than the image's.
// Both limits take the smaller of the two sizes, so a mismatch crops instead of running past
// either memory block.
bool copyInto(const CVPixelBufferRef& buffer, const QImage& image)
{
    if (CVPixelBufferLockBaseAddress(buffer, 0) != kCVReturnSuccess)
        return false;
    auto* bytes = static_cast<uchar*>(CVPixelBufferGetBaseAddress(buffer));
    const std::size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);   // B, G, R, A bytes in memory
    const int rows = std::min<int>(rgb.height(), int(CVPixelBufferGetHeight(buffer)));
    const std::size_t rowBytes = std::min<std::size_t>(std::size_t(rgb.bytesPerLine()), CVPixelBufferGetWidth(buffer) * 4);
    for (int y = 0; y < rows; ++y)
        std::memcpy(bytes + std::size_t(y) * stride, rgb.constScanLine(y), rowBytes);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return true;
}

// The time comes from the absolute sample index, not from the start of the chunk, so the sine
// continues without a jump from one chunk to the next. Left and right hold the same value,
// interleaved: frame i is at 2i and 2i + 1.
CMSampleBufferRef toneSamples(double hz, std::int64_t firstFrame, int frames)
{
    CMAudioPCM pcm;
    pcm.sampleRate = kSampleRate;
    pcm.channels = 2;
    pcm.samples.resize(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(firstFrame + i) / kSampleRate;
        const float value = float(0.25 * std::sin(2 * M_PI * hz * t));
        pcm.samples[std::size_t(i) * 2] = value;
        pcm.samples[std::size_t(i) * 2 + 1] = value;
    }
    // With the sample rate as timescale, start and duration are whole numbers and no rounding
    // builds up.
    return std::make_shared<const CMSampleBuffer>(CMTimeMake(firstFrame, kSampleRate), CMTimeMake(frames, kSampleRate), std::move(pcm));
}

// Writes one video to `path`; empty on success, else the reason.
QString writeVideo(const VideoPlan& plan, const QString& path)
{
    const QSize stored = plan.sideways ? plan.upright.transposed() : plan.upright;
    NSError error;
    AVAssetWriterRef writer = AVAssetWriter::initWithURL(NSURL::fileURLWithPath(path), AVFileTypeMPEG4, &error);
    if (!writer)
        return error.localizedDescription();
    AVVideoOutputSettings videoSettings;
    videoSettings.width = stored.width();
    videoSettings.height = stored.height();
    AVAssetWriterInputRef video = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, videoSettings);
    // Maps a stored point (x, y) to (height - y, x), a quarter turn clockwise. For 320x180 the
    // stored top left corner goes to (180, 0), the top right; the shift by the height brings x
    // back from negative values.
    if (plan.sideways)
        video->transform = CGAffineTransformMake(0, 1, -1, 0, stored.height(), 0);
    CVPixelBufferAttributes attributes;
    attributes.pixelFormatType = kCVPixelFormatType_32BGRA;
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(video, attributes);
    if (!writer->canAddInput(video))
        return QStringLiteral("the writer takes no video input");
    writer->addInput(video);
    AVAssetWriterInputRef audio;
    // Without a tone `audio` stays null, and the later steps test for that.
    if (plan.toneHz > 0) {
        AVAudioOutputSettings audioSettings;
        audioSettings.numberOfChannels = 2;
        audioSettings.sampleRate = kSampleRate;
        audioSettings.encoderBitRate = 96000;
        audio = AVAssetWriterInput::initWithMediaType(AVMediaTypeAudio, audioSettings);
        if (!writer->canAddInput(audio))
            return QStringLiteral("the writer takes no audio input");
        writer->addInput(audio);
    }
    if (!writer->startWriting())
        return writer->error() ? writer->error()->localizedDescription() : QStringLiteral("the writer did not start");
    writer->startSessionAtSourceTime(kCMTimeZero);

    const int frames = int(std::lround(plan.seconds * kFrameRate));
    const std::int64_t audioFrames = std::int64_t(std::llround(plan.seconds * kSampleRate));
    std::int64_t audioWritten = 0;
    for (int i = 0; i < frames; ++i) {
        // Dividing by frames - 1 makes the last picture land exactly on t = 1: 3 seconds give 90
        // frames and t = i / 89. The max avoids dividing by zero for a single frame. Clips that
        // share a seed therefore open with the same picture but move at different speeds if their
        // lengths differ.
        QImage picture = DemoScenes::frame(plan.upright, double(i) / std::max(1, frames - 1), plan.seed);
        // A negative angle turns counter-clockwise in Qt, the reverse of the track transform set
        // above.
        if (plan.sideways)
            picture = picture.transformed(QTransform().rotate(-90));
        CVPixelBufferRef buffer;
        if (CVPixelBufferPoolCreatePixelBuffer(kCFAllocatorDefault, adaptor->pixelBufferPool(), &buffer) != kCVReturnSuccess || !copyInto(buffer, picture)) {
            writer->cancelWriting();
            return QStringLiteral("no pixel buffer for frame %1").arg(i);
        }
        if (!adaptor->appendPixelBufferWithPresentationTime(buffer, CMTimeMake(i, kFrameRate))) {
            writer->cancelWriting();
            return writer->error() ? writer->error()->localizedDescription() : QStringLiteral("frame %1 was refused").arg(i);
        }
        // Sound up to the end of this frame, so the two tracks stay interleaved.
        const std::int64_t audioUntil = std::min<std::int64_t>(audioFrames, std::int64_t(i + 1) * kSampleRate / kFrameRate);
        // The chunk is limited by the whole length, not by this frame's end, so the sound may run
        // ahead by less than one chunk. Frame 0 needs 1470 samples and gets two chunks, 2048;
        // frame 1 needs 2940 and gets one more. In a 3 second clip the last chunk has 204 samples.
        while (audio && audioWritten < audioUntil) {
            const int chunk = int(std::min<std::int64_t>(kAudioChunk, audioFrames - audioWritten));
            if (!audio->appendSampleBuffer(toneSamples(plan.toneHz, audioWritten, chunk))) {
                writer->cancelWriting();
                return QStringLiteral("the sound was refused");
            }
            audioWritten += chunk;
        }
    }
    video->markAsFinished();
    if (audio)
        audio->markAsFinished();
    // The handler may run on another thread. Waiting here also keeps `finished` alive until it has
    // been called, since it is captured by reference.
    std::promise<void> finished;
    writer->finishWritingWithCompletionHandler([&finished] { finished.set_value(); });
    finished.get_future().wait();
    if (writer->status() != AVAssetWriterStatusCompleted)
        return writer->error() ? writer->error()->localizedDescription() : QStringLiteral("the writer did not finish");
    return {};
}

// Sets access and modification time alike. Milliseconds are split into seconds and nanoseconds:
// 1234 ms becomes 1 s and 234000000 ns.
void setModified(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

namespace DemoVideos {

Result write(const QString& folder)
{
    Result result;
    for (const VideoPlan& plan : videoPlans()) {
        const QString path = QDir(folder).filePath(plan.name);
        if (QFileInfo::exists(path))
            continue;
        // The movie writer writes under a part name and renames it into place when complete.
        const QString problem = writeVideo(plan, path);
        if (!problem.isEmpty()) {
            result.problems << QStringLiteral("cannot write %1: %2").arg(path, problem);
            continue;
        }
        // Has to follow the writing, which would itself set the time to now.
        setModified(path, plan.recorded);
        result.written << path;
    }
    return result;
}

} // namespace DemoVideos
