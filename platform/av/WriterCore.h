// Internal to platform/av: the state and encoders behind AVAssetWriter and its inputs.
// Every member function takes the core's lock; see AVAssetWriter.h for the contract.
#pragma once

#include "AVAssetWriter.h"
#include "FFmpegHandles.h"
#include "FrameRenderer.h"

#include <mutex>

namespace av {

struct VideoTrack {
    CodecContextPtr codec;
    AVStream* stream = nullptr;
    FramePtr yuv;
    Scaler scaler;
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t lastGap = 0; // between the last two frames: the last frame's duration
    bool finished = false;
};

struct AudioTrack {
    CodecContextPtr codec;
    AVStream* stream = nullptr;
    SwrContextPtr swr;
    int inRate = 0;
    int inChannels = 0;
    AudioFifoPtr fifo;
    FramePtr scratch;
    int64_t nextPts = AV_NOPTS_VALUE;
    bool finished = false;
};

struct WriterCore {
    mutable std::mutex mutex;
    QString path;      // where the finished movie goes
    QString partPath;  // where it is written until then (AtomicFile)
    AVAssetWriterStatus status = AVAssetWriterStatusUnknown;
    std::optional<NSError> error;
    OutputFormatContextPtr format;
    bool fileCreated = false;
    CMTime sessionStart = kCMTimeZero;
    std::vector<std::unique_ptr<VideoTrack>> videos; // indexed by the input's m_index
    std::vector<std::unique_ptr<AudioTrack>> audios;

    WriterCore() = default;
    ~WriterCore();
    WriterCore(const WriterCore&) = delete;
    WriterCore& operator=(const WriterCore&) = delete;

    bool start(const std::vector<AVAssetWriterInputRef>& inputs, bool fastStart);
    bool ready(AVMediaKind kind, int index) const;
    bool appendVideo(int index, const CVPixelBufferRef& buffer, CMTime time);
    bool appendAudio(int index, const CMAudioPCM& pcm, CMTime time);
    void finishInput(AVMediaKind kind, int index);
    void finish();
    void cancel();

private:
    // All below expect the lock held.
    void fail(const QString& text);
    // `fallbackDuration` (codec time base) goes to packets that come without one.
    bool drain(AVCodecContext* codec, AVStream* stream, int64_t fallbackDuration = 0);
    bool encodeAudioFrames(AudioTrack& track, bool flushAll);
    void finishVideoLocked(VideoTrack& track);
    void finishAudioLocked(AudioTrack& track);
    void closeLocked();
    void removePartLocked();
};

} // namespace av
