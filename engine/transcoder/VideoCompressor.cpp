/*
 * Builds a whole reader-to-writer set-up on the caller's thread, then queues the copying as one
 * block. The frame size and its level are settled first, because the video settings, the output
 * track's turn and the adaptor all follow from them. The finished pieces travel in a FramePumpRun,
 * so the block needs nothing from the caller's stack. On success the returned handle is the same
 * object the run holds, which is how a later cancel reaches the pump.
 */
#include "VideoCompressor.h"

#include "CompressionInfo.h"
#include "FramePump.h"
#include "H264Level.h"

#include "platform/av/AVAsset.h"
#include "platform/av/AVAssetReader.h"
#include "platform/av/AVAssetWriter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"

#include <cmath>

namespace {

dispatch_queue_t compressQueue()
{
    // dispatch_once makes the queue a single time even when two first callers race. Runs stay in
    // order only because they share this one queue; a queue per call would let them overlap.
    static dispatch_once_t once;
    static dispatch_queue_t queue;
    dispatch_once(once, [] { queue = dispatch_queue_create("compressQueue", QOS_CLASS_BACKGROUND); });
    return queue;
}

// The movie writer takes no side longer than this.
constexpr std::int64_t kMaxWriterSide = 8192;

// Sides are those of the stored frame, before any turn for viewing. The default level is a
// placeholder until encodedSize has asked levelFor.
struct EncodedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int level = 41;   // H264Level
};

// A quarter turn either way has a and d near 0 and b near 1 or -1. A half turn (a = d = -1) does
// not count, since it leaves width and height in place.
bool isQuarterTurn(const CGAffineTransform& t) { return std::fabs(t.a) < 1e-6 && std::fabs(t.d) < 1e-6 && std::fabs(t.b) > 0.5; }

// The stored-frame size to encode at, or a CompressionError.
std::optional<EncodedSize> encodedSize(CGSize naturalSize, const CGAffineTransform& preferredTransform, double framesPerSecond,
                                       const std::optional<CompressionSize>& requested, QString* problem)
{
    EncodedSize size;
    if (requested) {
        // The caller sees the picture upright; a sideways-stored source is encoded at the swapped size.
        const bool sideways = isQuarterTurn(preferredTransform);
        // Asking for 1080 x 1920 from a sideways source gives stored frames of 1920 x 1080, which
        // the track transform turns back upright.
        size.width = sideways ? requested->height : requested->width;
        size.height = sideways ? requested->width : requested->height;
    } else {
        // The natural size already describes the stored frame, so it is not swapped. It is
        // floating point and is rounded to whole pixels here.
        size.width = static_cast<std::int64_t>(std::llround(naturalSize.width));
        size.height = static_cast<std::int64_t>(std::llround(naturalSize.height));
    }
    if (size.width <= 0 || size.height <= 0) {
        *problem = QStringLiteral("Invalid video size %1 x %2").arg(size.width).arg(size.height);
        return std::nullopt;
    }
    // 4:2:0 H.264 cannot carry an odd side.
    const EncodedSize even { size.width & ~std::int64_t(1), size.height & ~std::int64_t(1) };
    // A side of 1 passes the check above but becomes 0 once its low bit is cleared, so the even
    // size needs its own test.
    if (even.width < 2 || even.height < 2) {
        *problem = QStringLiteral("Video size %1 x %2 is too small").arg(size.width).arg(size.height);
        return std::nullopt;
    }
    // The level is judged on the even size that will really be encoded, while the messages quote
    // the size before rounding so the caller recognises it.
    const std::optional<int> level = H264Level::levelFor(even.width, even.height, framesPerSecond);
    if (!level) {
        *problem = framesPerSecond > 0
            ? QStringLiteral("Video size %1 x %2 at %3 frames a second is too large for H.264").arg(size.width).arg(size.height).arg(framesPerSecond)
            : QStringLiteral("Video size %1 x %2 is too large for H.264").arg(size.width).arg(size.height);
        return std::nullopt;
    }
    // The level check alone does not ensure this: levels 6.0 to 6.2 allow a side of 1055
    // macroblocks, which is 16880 pixels.
    if (even.width > kMaxWriterSide || even.height > kMaxWriterSide) {
        *problem = QStringLiteral("Video size %1 x %2 is too large (at most %3 pixels a side)").arg(size.width).arg(size.height).arg(kMaxWriterSide);
        return std::nullopt;
    }
    if (even.width != size.width || even.height != size.height)
        Console::log(QStringLiteral("Video size %1 x %2 has an odd side; encoding %3 x %4")
                         .arg(size.width).arg(size.height).arg(even.width).arg(even.height));
    return EncodedSize { even.width, even.height, *level };
}

// The source's turn, re-anchored for frames of `size` (so the picture lands at the origin).
CGAffineTransform outputTrackTransform(const CGAffineTransform& preferred, EncodedSize size)
{
    // Snaps each entry to -1, 0 or 1, so rounding noise and scale drop out and the turn or
    // mirroring stays. The source's own translation is dropped too, because it was made for the
    // source's frame size, not for this one.
    auto unit = [](double v) { return std::fabs(v) < 1e-6 ? 0.0 : (v > 0 ? 1.0 : -1.0); };
    CGAffineTransform t { unit(preferred.a), unit(preferred.b), unit(preferred.c), unit(preferred.d), 0, 0 };
    // Worked case: 1920 x 1080 with a = 0, b = 1, c = -1, d = 0 maps to a box from x = -1080 to 0
    // and y = 0 to 1920. Moving by tx = 1080 and ty = 0 brings its corner back to the origin.
    const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, double(size.width), double(size.height)), t);
    t.tx = -box.origin.x;
    t.ty = -box.origin.y;
    return t;
}

} // namespace

CancelableCompressionRef compressh264VideoInBackground(const NSURL& videoToCompress, const NSURL& destinationPath,
                                                       std::optional<CompressionSize> size, CompressionTransform compressionTransform,
                                                       const CompressionConfig& compressionConfig,
                                                       CompressionCompletionHandler completionHandler,
                                                       CompressionErrorHandler errorHandler, CompressionCancelHandler cancelHandler)
{
    // Shared exit for set-up failures. The handle it returns is never null, so callers may set its
    // cancel flag, but no run watches it. The handler is captured by reference, which is enough
    // because the helper is used only during this call.
    auto fail = [&errorHandler](const NSError& error) {
        if (errorHandler)
            errorHandler(error);
        return std::make_shared<CancelableCompression>();
    };

    // 1–2. The source and our own copy of the destination.
    const AVURLAssetPtr asset = AVURLAsset::assetWithURL(videoToCompress);
    const NSURL destination = destinationPath;

    // 3–4. Writer and reader.
    NSError error;
    const AVAssetWriterRef writer = AVAssetWriter::initWithURL(destination, AVFileTypeMPEG4, &error);
    if (!writer)
        return fail(error);
    const AVAssetReaderRef reader = AVAssetReader::initWithAsset(asset, &error);
    if (!reader)
        return fail(error);

    // 5–6. Tracks.
    const auto videoTracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (videoTracks.empty())
        return fail(CompressionError(QStringLiteral("The video has no video track")));
    // Only the first video track and, below, the first audio track are carried over; further
    // tracks are ignored.
    const AVAssetTrackPtr videoTrack = videoTracks.front();
    const auto audioTracks = asset->tracksWithMediaType(AVMediaTypeAudio);
    // This exit bypasses the fail helper, so the error handler is not called, and the returned
    // handle belongs to no run.
    if (audioTracks.empty()) {
        Console::log(QStringLiteral("no audio detected, removed the track"));
        presentCompressionInfo(QStringLiteral("Video has no sound.Please select another video"));
        return std::make_shared<CancelableCompression>();
    }
    const AVAssetTrackPtr audioTrack = audioTracks.front();

    // 7. Video settings, at a size the encoder can take.
    QString problem;
    const auto outputSize = encodedSize(videoTrack->naturalSize(), videoTrack->preferredTransform(), videoTrack->nominalFrameRate(), size, &problem);
    if (!outputSize)
        return fail(CompressionError(problem));
    AVVideoOutputSettings videoSettings;
    videoSettings.codec = AVVideoCodecTypeH264;
    videoSettings.width = static_cast<double>(outputSize->width);
    videoSettings.height = static_cast<double>(outputSize->height);
    videoSettings.compressionProperties.averageBitRate = compressionConfig.videoBitrate;
    videoSettings.compressionProperties.maxKeyFrameInterval = compressionConfig.maxKeyFrameInterval;
    // The configured level for frames it holds; larger frames, the lowest level that holds them.
    videoSettings.compressionProperties.profileLevel =
        outputSize->level == 41 ? compressionConfig.profileLevel : H264Level::highProfileLevel(outputSize->level);
    if (outputSize->level != 41)
        Console::log(QStringLiteral("Video size %1 x %2: H.264 High level %3.%4")
                         .arg(outputSize->width).arg(outputSize->height).arg(outputSize->level / 10).arg(outputSize->level % 10));
    // A rate of 0 means unknown, so the hint is left unset instead of telling the encoder to
    // expect no frames.
    if (videoTrack->nominalFrameRate() > 0)
        videoSettings.compressionProperties.expectedSourceFrameRate = videoTrack->nominalFrameRate();
    videoSettings.compressionProperties.constantRateFactor = compressionConfig.constantRateFactor;

    // 8–11. Video input, its adaptor, and attaching it.
    const AVAssetWriterInputRef videoInput = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, videoSettings);
    // Samples come from a file and not from a live capture, so the pump can wait whenever the
    // writer is not ready for more.
    videoInput->setExpectsMediaDataInRealTime(false);
    // Frame times carry over exactly in the source's own time scale.
    videoInput->mediaTimeScale = videoTrack->naturalTimeScale();
    // Keep the source's turn so a sideways-stored recording plays upright.
    if (compressionTransform == CompressionTransform::identity)
        videoInput->transform = outputTrackTransform(videoTrack->preferredTransform(), *outputSize);
    // Frames are drawn before they are appended, so the adaptor's buffers are RGBA although the
    // reader delivers 4:2:2 YCbCr.
    CVPixelBufferAttributes adaptorAttributes;
    adaptorAttributes.pixelFormatType = kCVPixelFormatType_32RGBA;
    adaptorAttributes.openGLESCompatibility = true;
    const auto adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(videoInput, adaptorAttributes);
    videoInput->setPerformsMultiPassEncodingIfSupported(true);
    // The input is fully configured before it is attached, and both inputs must be attached before
    // startWriting; a writer takes no new inputs after that.
    if (!writer->canAddInput(videoInput))
        return fail(CompressionError(QStringLiteral("Cannot add video input")));
    writer->addInput(videoInput);

    // 12–13. Audio input.
    AudioChannelLayout stereo {};
    // The layout tag must agree with the channel count of 2 set below.
    stereo.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
    AVAudioOutputSettings audioSettings;
    audioSettings.formatID = kAudioFormatMPEG4AAC;
    audioSettings.numberOfChannels = 2;
    audioSettings.sampleRate = static_cast<double>(compressionConfig.audioSampleRate);
    audioSettings.encoderBitRate = compressionConfig.audioBitrate;
    audioSettings.channelLayout = audioChannelLayoutData(stereo);
    const AVAssetWriterInputRef audioInput = AVAssetWriterInput::initWithMediaType(AVMediaTypeAudio, audioSettings);
    audioInput->setExpectsMediaDataInRealTime(false);
    if (!writer->canAddInput(audioInput))
        return fail(CompressionError(QStringLiteral("Cannot add audio input")));
    writer->addInput(audioInput);

    // 14–15. Reader outputs.
    AVVideoReaderSettings videoReaderSettings;
    videoReaderSettings.pixelFormatType = kCVPixelFormatType_422YpCbCr8_yuvs;
    videoReaderSettings.ioSurfaceProperties = true;
    const auto videoOutput = AVAssetReaderTrackOutput::initWithTrack(videoTrack, videoReaderSettings);
    // Asks for sample buffers of our own, so working on one cannot disturb data the reader still
    // holds.
    videoOutput->setAlwaysCopiesSampleData(true);
    if (!reader->canAddOutput(videoOutput))
        return fail(CompressionError(QStringLiteral("Cannot add video output")));
    reader->addOutput(videoOutput);
    AVAudioReaderSettings audioReaderSettings;
    // The sound is decoded to plain PCM because the writer's audio input encodes AAC from
    // uncompressed samples.
    audioReaderSettings.formatID = kAudioFormatLinearPCM;
    const auto audioOutput = AVAssetReaderTrackOutput::initWithTrack(audioTrack, audioReaderSettings);
    audioOutput->setAlwaysCopiesSampleData(true);
    if (!reader->canAddOutput(audioOutput))
        return fail(CompressionError(QStringLiteral("Cannot add audio output")));
    reader->addOutput(audioOutput);

    // 16–19. Transform, time range, layout, start. Start failures show as a failed status in
    // the pump's first pass.
    auto transform = std::make_shared<const CGAffineTransform>(affineTransformFor(compressionTransform));
    // The time range has to be set before reading starts. It begins at zero, as does the writer's
    // session below, so presentation times carry over without an offset. The session can only be
    // opened after startWriting.
    reader->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
    writer->setShouldOptimizeForNetworkUse(true);
    reader->startReading();
    writer->startWriting();
    writer->startSessionAtSourceTime(kCMTimeZero);

    // 20–22. The run.
    auto handle = std::make_shared<CancelableCompression>();
    // Filled by position, so this list must follow the field order of FramePumpRun exactly; a
    // field added or moved there has to be matched here. The run's own references keep the reader,
    // the writer and the handle alive after this function returns.
    FramePumpRun run { writer,      reader,      errorHandler, handle,      cancelHandler,     videoInput, videoOutput,
                       transform,   adaptor,     audioInput,   audioOutput, completionHandler, destination };
    // The lambda is mutable so the captured run can really be moved into the pump; a const capture
    // would be copied instead.
    dispatch_async(compressQueue(), [run = std::move(run)]() mutable { runFramePump(std::move(run)); });
    return handle;
}
