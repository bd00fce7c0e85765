// AVAssetWriter: encodes samples into a new MPEG-4 file.
//
//   NSError error;
//   auto writer = AVAssetWriter::initWithURL(url, AVFileTypeMPEG4, &error);   // null + error
//   auto video = AVAssetWriterInput::initWithMediaType(AVMediaTypeVideo, AVVideoOutputSettings { ... });
//   auto adaptor = AVAssetWriterInputPixelBufferAdaptor::initWithAssetWriterInput(video, attributes);
//   if (writer->canAddInput(video)) writer->addInput(video);
//   writer->startWriting(); writer->startSessionAtSourceTime(kCMTimeZero);
//   adaptor->appendPixelBufferWithPresentationTime(buffer, time); ...
//   video->markAsFinished();
//   writer->finishWritingWithCompletionHandler([] { ... });
//
// Encoders: H.264 with libx264 (yuv420p; the profile and level of the settings, average bit
// rate, key frames at most maxKeyFrameInterval apart, preset kX264Preset), AAC-LC with FFmpeg's
// own encoder (resampled to the settings' rate and channels). The MP4 index is written at the
// start when shouldOptimizeForNetworkUse is set. A video input's `transform` is stored as the
// track matrix (players turn the picture by it).
//
// Appending: every append encodes on the calling thread before it returns; the appended pixel
// buffer (or sample) is converted into the encoder's own memory, so the caller may draw into it
// again as soon as the call returns. A buffer holding a decoded frame drawn in planar form (see
// CoreVideo.h) is encoded from that frame in one scaler pass, or handed to the encoder as it is
// when it already has the encoder's layout, size and colours. Frames scale to the input's width × height. Frame times
// must increase: a frame at or before the previous one is refused (false) and dropped, the
// writer keeps going. A failing encoder or file sets the status to Failed with error().
//
// Status: Unknown → Writing (startWriting) → Completed / Failed (after finishing) or Cancelled.
// The movie is written under a hidden part name in the URL's folder (AtomicFile) and renamed to
// the URL only when finished and flushed: a cancelled, failed or abandoned writer (or a killed
// process, whose part file the next start removes) never leaves a file at the URL.
//
// Thread: appends, markAsFinished, startWriting and cancelWriting from one thread at a time;
// status(), error() and isReadyForMoreMediaData() from any thread. The finish completion runs
// on a global dispatch queue thread (never the caller's, never the main thread).
#pragma once

#include "AVAsset.h"
#include "AVSettings.h"
#include "CoreMedia.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum AVAssetWriterStatus {
    AVAssetWriterStatusUnknown = 0,
    AVAssetWriterStatusWriting = 1,
    AVAssetWriterStatusCompleted = 2,
    AVAssetWriterStatusFailed = 3,
    AVAssetWriterStatusCancelled = 4,
};

// The libx264 preset every video input uses (chosen by measurement; see bench/transcoder).
extern const char* const kX264Preset;

namespace av {
struct WriterCore;
}

class AVAssetWriterInput {
public:
    static std::shared_ptr<AVAssetWriterInput> initWithMediaType(AVMediaKind mediaType, AVVideoOutputSettings settings);
    static std::shared_ptr<AVAssetWriterInput> initWithMediaType(AVMediaKind mediaType, AVAudioOutputSettings settings);

    AVMediaKind mediaType() const { return m_mediaType; }
    const std::optional<AVVideoOutputSettings>& videoSettings() const { return m_video; }
    const std::optional<AVAudioOutputSettings>& audioSettings() const { return m_audio; }

    // Inputs never run in real-time mode here; the flag is kept for the caller.
    bool expectsMediaDataInRealTime = false;
    void setExpectsMediaDataInRealTime(bool value) { expectsMediaDataInRealTime = value; }
    // libx264 in this set-up encodes in one pass; the request is accepted and has no effect.
    bool performsMultiPassEncodingIfSupported = false;
    void setPerformsMultiPassEncodingIfSupported(bool value) { performsMultiPassEncodingIfSupported = value; }
    bool canPerformMultiplePasses() const { return false; }
    // Display transform written as the track matrix (video). Set before startWriting.
    CGAffineTransform transform = CGAffineTransformIdentity;
    // Time scale of the track (video); frame times are kept exactly when they are multiples
    // of 1/mediaTimeScale. 0: 600. Set before startWriting.
    std::int32_t mediaTimeScale = 0;

    // True while the writer is writing and this input is not finished.
    bool isReadyForMoreMediaData() const;
    // Audio: a linear PCM sample. Video: a sample holding an image buffer.
    bool appendSampleBuffer(const CMSampleBufferRef& sample);
    // No more samples: the encoder's delayed output is written now.
    void markAsFinished();

    AVAssetWriterInput(AVMediaKind mediaType, std::optional<AVVideoOutputSettings> video, std::optional<AVAudioOutputSettings> audio);

private:
    friend class AVAssetWriter;
    friend class AVAssetWriterInputPixelBufferAdaptor;
    AVMediaKind m_mediaType;
    std::optional<AVVideoOutputSettings> m_video;
    std::optional<AVAudioOutputSettings> m_audio;
    std::shared_ptr<av::WriterCore> m_core;
    int m_index = -1;
};
using AVAssetWriterInputRef = std::shared_ptr<AVAssetWriterInput>;

class AVAssetWriterInputPixelBufferAdaptor {
public:
    // `attributes` describe the buffers of pixelBufferPool() (format; default 32BGRA).
    static std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> initWithAssetWriterInput(AVAssetWriterInputRef input,
                                                                                           CVPixelBufferAttributes attributes);
    const AVAssetWriterInputRef& assetWriterInput() const { return m_input; }
    // Buffers of the input's size in the attributes' format; null before startWriting.
    CVPixelBufferPoolRef pixelBufferPool() const;
    // Encodes the frame at `presentationTime`. False when refused (not writing, finished, a
    // time not after the previous frame, a picture that cannot be converted).
    bool appendPixelBufferWithPresentationTime(const CVPixelBufferRef& pixelBuffer, CMTime presentationTime);

    AVAssetWriterInputPixelBufferAdaptor(AVAssetWriterInputRef input, CVPixelBufferAttributes attributes);

private:
    AVAssetWriterInputRef m_input;
    CVPixelBufferAttributes m_attributes;
    mutable CVPixelBufferPoolRef m_pool;
};
using AVAssetWriterInputPixelBufferAdaptorRef = std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor>;

class AVAssetWriter {
public:
    // A writer for a new file at `url`. Null with `error` when the type is not MPEG-4, the URL
    // is not a file URL, a file already exists there, or its folder does not exist.
    static std::shared_ptr<AVAssetWriter> initWithURL(const NSURL& url, const QString& fileType, NSError* error);
    ~AVAssetWriter();

    // Yes for one video input (H.264, even width and height from 2 to 8192, area at most
    // 8192 × 8192) and one audio input (AAC, 1–2 channels, 8–96 kHz) before startWriting.
    bool canAddInput(const AVAssetWriterInputRef& input) const;
    void addInput(const AVAssetWriterInputRef& input);

    bool shouldOptimizeForNetworkUse = false;
    void setShouldOptimizeForNetworkUse(bool value) { shouldOptimizeForNetworkUse = value; }

    // Creates the file, opens the encoders and writes the header. False with status Failed.
    bool startWriting();
    // Samples are placed at (their time − sourceTime); earlier ones are dropped.
    void startSessionAtSourceTime(CMTime sourceTime);
    void cancelWriting();
    // Finishes every input, writes the index and closes the file, then calls `handler` on a
    // global queue thread. status() is Completed or Failed by then.
    void finishWritingWithCompletionHandler(std::function<void()> handler);

    AVAssetWriterStatus status() const;
    std::optional<NSError> error() const;
    const NSURL& outputURL() const { return m_url; }

    explicit AVAssetWriter(NSURL url);

private:
    NSURL m_url;
    std::shared_ptr<av::WriterCore> m_core;
    std::vector<AVAssetWriterInputRef> m_inputs;
};
using AVAssetWriterRef = std::shared_ptr<AVAssetWriter>;
