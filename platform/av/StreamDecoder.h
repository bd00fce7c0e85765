// Internal to platform/av: opening a movie file and decoding one of its streams.
//
// Thread: one StreamDecoder is used by one thread at a time. Ownership: it owns its own
// format and codec contexts (the file stays open while it lives).
#pragma once

#include "FFmpegHandles.h"

#include <QString>
#include <memory>

namespace av {

// Opens `path` and reads its stream headers; null with a reason in `error` on failure. Only the
// stream `wantedStream` (by default: the first video and the first audio stream) is probed;
// every other stream is marked AVDISCARD_ALL before probing and stays so (its packets are
// dropped as they are read) and its parameters are only what the container's header says.
// The probe reads at most 5 MB and 5 seconds of the file. Cost: a few megabytes per file,
// whatever number of streams it holds.
InputFormatContextPtr openInput(const QString& path, QString* error, int wantedStream = -1);

// Where the movie's timeline starts, in the stream's time base: containers whose time stamps
// run on from an arbitrary clock (MPEG transport and program streams: camcorder and DVD files)
// are read as starting at zero, as files with an index do. 0 for every other container.
int64_t timelineStart(const AVFormatContext* format, const AVStream* stream);

// Largest frame area we decode (a corrupt or hostile header must not make us allocate
// gigabytes): 8192 × 8192.
inline constexpr long long kMaxFrameArea = 8192LL * 8192LL;

class StreamDecoder {
public:
    // `threads` 0 lets FFmpeg choose. Null with a reason in `error` when the file, the stream or
    // its codec cannot be opened.
    static std::unique_ptr<StreamDecoder> open(const QString& path, int streamIndex, int threads, QString* error);

    enum class Result { Frame, End, Error };
    // The next decoded frame (presentation order) into `frame`. Damaged packets before the
    // first picture are skipped; a damaged packet after it, a read error, or a stream from which
    // nothing at all can be decoded ends in Error.
    Result next(AVFrame* frame, QString* error);
    // Where the container's index says the stream ends (stream time base), or AV_NOPTS_VALUE
    // when the length is only an estimate. Data that stops well before it was cut off.
    int64_t indexedEnd() const;
    // Moves to the key frame at or before `timestamp` (stream time base). False when the
    // container cannot seek there.
    bool seek(int64_t timestamp);

    AVStream* stream() const { return m_stream; }
    AVCodecContext* codec() const { return m_codec.get(); }
    AVFormatContext* format() const { return m_format.get(); }

private:
    QString kindName() const;
    InputFormatContextPtr m_format;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    AVStream* m_stream = nullptr;
    bool m_draining = false;
    long long m_framesOut = 0;
    int m_badPackets = 0;
    QString m_lastDecodeError;
};

} // namespace av
