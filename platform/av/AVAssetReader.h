// AVAssetReader: decoded samples of an asset's tracks, one output per track.
//
//   NSError error;
//   auto reader = AVAssetReader::initWithAsset(asset, &error);           // null + error on failure
//   auto output = AVAssetReaderTrackOutput::initWithTrack(track, AVVideoReaderSettings { ... });
//   if (reader->canAddOutput(output)) reader->addOutput(output);
//   reader->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
//   reader->startReading();
//   while (auto sample = output->copyNextSampleBuffer()) { ... }          // null at the end
//
// Video samples carry a pixel buffer declared in the requested pixel format (its bytes are
// made in that format when first asked for). Audio samples carry linear PCM: 32-bit float,
// interleaved, at least 4096 frames each (the last may be shorter), at the track's rate and
// channel count unless the settings ask for others.
//
// Samples come in presentation order with the presentation times of the file. Samples that
// start outside the time range are skipped.
//
// A frame without a time of its own gets the previous frame's time plus one frame duration.
//
// Status: Unknown → Reading (startReading) → Completed (every output returned null),
// Failed (error() says why; outputs then return null) or Cancelled. The reader fails on a read
// error, on undecodable data after the first decoded frame (damage before it, as in a stream
// cut mid-group, is skipped), on a stream from which nothing decodes, and on data that stops
// well before the end the container's index gives the track (a file cut short). Samples decoded
// before the fault are handed out first.
//
// Thread: a reader and its outputs are used by one thread at a time; status() and error() may
// be read from any thread. From startReading on, each output decodes a few samples ahead on a
// thread of its own (the decoder itself may use worker threads); cancelReading and the end of
// the output stop it. Ownership: shared; outputs keep the reader's state alive.
#pragma once

#include "AVAsset.h"
#include "AVSettings.h"
#include "CoreMedia.h"
#include "DecodeAhead.h"
#include "platform/foundation/NSError.h"

#include <memory>
#include <optional>
#include <vector>

enum AVAssetReaderStatus {
    AVAssetReaderStatusUnknown = 0,
    AVAssetReaderStatusReading = 1,
    AVAssetReaderStatusCompleted = 2,
    AVAssetReaderStatusFailed = 3,
    AVAssetReaderStatusCancelled = 4,
};

namespace av {
struct ReaderState;
}

class AVAssetReaderTrackOutput {
public:
    static std::shared_ptr<AVAssetReaderTrackOutput> initWithTrack(AVAssetTrackPtr track, AVVideoReaderSettings settings);
    static std::shared_ptr<AVAssetReaderTrackOutput> initWithTrack(AVAssetTrackPtr track, AVAudioReaderSettings settings);
    ~AVAssetReaderTrackOutput();

    // Samples are always private copies on this platform; the flag is kept for the caller.
    bool alwaysCopiesSampleData = true;
    void setAlwaysCopiesSampleData(bool value) { alwaysCopiesSampleData = value; }

    const AVAssetTrackPtr& track() const { return m_track; }
    AVMediaKind mediaType() const { return m_track ? m_track->mediaType() : AVMediaKind::Other; }

    // The next sample, or null when the track is exhausted or the reader is not reading.
    CMSampleBufferRef copyNextSampleBuffer();

    struct Decoding; // the open decoder; inside platform/av
    AVAssetReaderTrackOutput(AVAssetTrackPtr track, std::optional<AVVideoReaderSettings> video, std::optional<AVAudioReaderSettings> audio);

private:
    friend class AVAssetReader;
    bool start(const std::shared_ptr<av::ReaderState>& state, QString* error);
    av::DecodeAhead::Item produceVideo(); // on the decoding thread
    av::DecodeAhead::Item produceAudio();
    void stopDecoding();

    AVAssetTrackPtr m_track;
    std::optional<AVVideoReaderSettings> m_video;
    std::optional<AVAudioReaderSettings> m_audio;
    std::shared_ptr<av::ReaderState> m_state;
    std::unique_ptr<Decoding> m_decoding;
    std::unique_ptr<av::DecodeAhead> m_ahead; // uses m_decoding; stopped before it goes
    bool m_exhausted = false;
};
using AVAssetReaderTrackOutputRef = std::shared_ptr<AVAssetReaderTrackOutput>;

class AVAssetReader {
public:
    // A reader for the asset; null with `error` set when the asset cannot be read.
    static std::shared_ptr<AVAssetReader> initWithAsset(const AVAssetPtr& asset, NSError* error);

    bool canAddOutput(const AVAssetReaderTrackOutputRef& output) const;
    void addOutput(const AVAssetReaderTrackOutputRef& output);
    const std::vector<AVAssetReaderTrackOutputRef>& outputs() const { return m_outputs; }

    // Default: the whole asset. Set before startReading.
    void setTimeRange(CMTimeRange range);
    CMTimeRange timeRange() const;

    // Opens every output's decoder. False (status Failed, error set) when one cannot be opened.
    bool startReading();
    void cancelReading();
    AVAssetReaderStatus status() const;
    std::optional<NSError> error() const;

    explicit AVAssetReader(AVAssetPtr asset);

private:
    AVAssetPtr m_asset;
    std::shared_ptr<av::ReaderState> m_state;
    std::vector<AVAssetReaderTrackOutputRef> m_outputs;
};
using AVAssetReaderRef = std::shared_ptr<AVAssetReader>;
