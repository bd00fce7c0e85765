// Internal to platform/av: opening a movie file and decoding one of its streams.
//
// Thread: one StreamDecoder is used by one thread at a time. Ownership: it owns its own
// format and codec contexts (the file stays open while it lives).
#pragma once

#include "FFmpegHandles.h"

#include <QString>
#include <memory>

namespace av {

// Opens `path` and reads its stream headers; null with a reason in `error` on failure.
InputFormatContextPtr openInput(const QString& path, QString* error);

// Largest frame area we decode (a corrupt or hostile header must not make us allocate
// gigabytes): 8192 × 8192.
inline constexpr long long kMaxFrameArea = 8192LL * 8192LL;

class StreamDecoder {
public:
    // `threads` 0 lets FFmpeg choose. Null with a reason in `error` when the file, the stream or
    // its codec cannot be opened.
    static std::unique_ptr<StreamDecoder> open(const QString& path, int streamIndex, int threads, QString* error);

    enum class Result { Frame, End, Error };
    // The next decoded frame (presentation order) into `frame`. A damaged packet is skipped; a
    // stream from which nothing at all can be decoded ends in Error, as does a read error.
    Result next(AVFrame* frame, QString* error);
    // Moves to the key frame at or before `timestamp` (stream time base). False when the
    // container cannot seek there.
    bool seek(int64_t timestamp);

    AVStream* stream() const { return m_stream; }
    AVCodecContext* codec() const { return m_codec.get(); }
    AVFormatContext* format() const { return m_format.get(); }

private:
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
