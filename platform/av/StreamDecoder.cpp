#include "StreamDecoder.h"

#include "platform/foundation/FilePath.h"

#include <mutex>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace av {

void initialize()
{
    static std::once_flag once;
    // Failures reach callers as errors; FFmpeg's and its encoders' own lines go to standard error
    // for warnings and errors only (their statistics are informational). TESS_FFMPEG_LOG=info or
    // =debug shows more, =quiet nothing.
    std::call_once(once, [] {
        const QByteArray wanted = qgetenv("TESS_FFMPEG_LOG");
        int level = AV_LOG_WARNING;
        if (wanted == "info")
            level = AV_LOG_INFO;
        else if (wanted == "debug")
            level = AV_LOG_DEBUG;
        else if (wanted == "quiet")
            level = AV_LOG_QUIET;
        av_log_set_level(level);
    });
}

namespace {

// Bounds on what reading a file's stream headers may cost, whatever the file holds: the bytes
// and the stretch of time read to learn the streams' parameters, and the streams a container
// that announces them while it is read (MPEG transport streams) may add.
constexpr int64_t kProbeBytes = 5'000'000;
constexpr int64_t kProbeMicroseconds = 5'000'000;
constexpr unsigned kMaxLateStreams = 32;

// The streams decoded while probing: the one asked for, else the first video (not cover art)
// and the first audio stream. Every other stream is discarded before probing: a small file may
// hold one clip's stream hundreds of times, and a decoder opened for each while probing took a
// gigabyte. avformat_find_stream_info() opens a decoder for every stream whose parameters are
// not complete, discarded or not, so a discarded stream's codec is hidden from it
// (AV_CODEC_ID_NONE) while it runs and its header's parameters are put back afterwards.
class UnusedStreams {
public:
    UnusedStreams(AVFormatContext* format, int wantedStream);
    ~UnusedStreams() { restore(); }
    UnusedStreams(const UnusedStreams&) = delete;
    UnusedStreams& operator=(const UnusedStreams&) = delete;
    // Puts back the parameters of the discarded streams (once).
    void restore();

private:
    AVFormatContext* m_format;
    std::vector<std::pair<unsigned, CodecParametersPtr>> m_hidden;
};

UnusedStreams::UnusedStreams(AVFormatContext* format, int wantedStream)
    : m_format(format)
{
    bool haveVideo = false, haveAudio = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        bool keep = false;
        if (wantedStream >= 0) {
            keep = static_cast<int>(i) == wantedStream;
        } else if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && !haveVideo) {
            keep = haveVideo = true;
        } else if (type == AVMEDIA_TYPE_AUDIO && !haveAudio) {
            keep = haveAudio = true;
        }
        stream->discard = keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        if (keep)
            continue;
        CodecParametersPtr saved(avcodec_parameters_alloc());
        if (saved && avcodec_parameters_copy(saved.get(), stream->codecpar) >= 0) {
            stream->codecpar->codec_id = AV_CODEC_ID_NONE;
            m_hidden.emplace_back(i, std::move(saved));
        }
    }
}

void UnusedStreams::restore()
{
    for (auto& [index, saved] : m_hidden)
        avcodec_parameters_copy(m_format->streams[index]->codecpar, saved.get());
    m_hidden.clear();
}

} // namespace

InputFormatContextPtr openInput(const QString& path, QString* error, int wantedStream)
{
    initialize();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        if (error)
            *error = QStringLiteral("Cannot open %1: out of memory").arg(FilePath::displayText(path));
        return nullptr;
    }
    raw->probesize = kProbeBytes;
    raw->max_analyze_duration = kProbeMicroseconds;
    const QByteArray name = FilePath::toBytes(path);
    int rc = avformat_open_input(&raw, name.constData(), nullptr, nullptr); // frees `raw` on failure
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(FilePath::displayText(path), QString::fromStdString(errorText(rc)));
        return nullptr;
    }
    InputFormatContextPtr ctx(raw);
    ctx->max_streams = static_cast<int>(ctx->nb_streams + kMaxLateStreams);
    UnusedStreams unused(ctx.get(), wantedStream);
    rc = avformat_find_stream_info(ctx.get(), nullptr);
    unused.restore();
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot read the streams of %1: %2").arg(FilePath::displayText(path), QString::fromStdString(errorText(rc)));
        return nullptr;
    }
    return ctx;
}

int64_t timelineStart(const AVFormatContext* format, const AVStream* stream)
{
    if (!format->iformat || !(format->iformat->flags & AVFMT_TS_DISCONT) || format->start_time == AV_NOPTS_VALUE)
        return 0;
    return av_rescale_q(format->start_time, AV_TIME_BASE_Q, stream->time_base);
}

std::unique_ptr<StreamDecoder> StreamDecoder::open(const QString& path, int streamIndex, int threads, QString* error)
{
    auto format = openInput(path, error, streamIndex);
    if (!format)
        return nullptr;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) {
        if (error)
            *error = QStringLiteral("No stream %1 in %2").arg(streamIndex).arg(FilePath::displayText(path));
        return nullptr;
    }
    AVStream* stream = format->streams[streamIndex];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO
        && (par->width <= 0 || par->height <= 0 || static_cast<long long>(par->width) * par->height > kMaxFrameArea)) {
        if (error)
            *error = QStringLiteral("Unsupported video frame size %1 x %2").arg(par->width).arg(par->height);
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        if (error)
            *error = QStringLiteral("No decoder for %1").arg(QString::fromUtf8(avcodec_get_name(par->codec_id)));
        return nullptr;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
        if (error)
            *error = QStringLiteral("Cannot set up the decoder");
        return nullptr;
    }
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    const int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot open the decoder: %1").arg(QString::fromStdString(errorText(rc)));
        return nullptr;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    auto decoder = std::unique_ptr<StreamDecoder>(new StreamDecoder);
    decoder->m_format = std::move(format);
    decoder->m_codec = std::move(ctx);
    decoder->m_packet = makePacket();
    decoder->m_stream = stream;
    return decoder;
}

StreamDecoder::Result StreamDecoder::next(AVFrame* frame, QString* error)
{
    // Damage before the first picture (a stream cut in the middle of a group of pictures) is
    // skipped, up to a point; damage after it is an error: the track cannot be read whole.
    constexpr int kMaxBadPackets = 64;
    auto failed = [&](const QString& text) {
        if (error)
            *error = text;
        return Result::Error;
    };
    for (;;) {
        int rc = avcodec_receive_frame(m_codec.get(), frame);
        if (rc == 0) {
            ++m_framesOut;
            return Result::Frame;
        }
        if (rc == AVERROR_EOF) {
            if (m_framesOut == 0 && m_badPackets > 0)
                return failed(QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError));
            return Result::End;
        }
        if (rc != AVERROR(EAGAIN)) {
            m_lastDecodeError = QString::fromStdString(errorText(rc));
            if (m_framesOut > 0)
                return failed(QStringLiteral("Undecodable data in the %1 track: %2").arg(kindName(), m_lastDecodeError));
            if (++m_badPackets > kMaxBadPackets)
                return failed(QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError));
            if (m_draining)
                continue;
        }
        if (m_draining)
            return Result::End; // EAGAIN while draining should not happen; end cleanly.

        rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF && !avio_feof(m_format->pb))
                return failed(QStringLiteral("Cannot read the %1 track: %2").arg(kindName(), QString::fromStdString(errorText(rc))));
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index != m_stream->index) {
            av_packet_unref(m_packet.get());
            continue;
        }
        rc = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
            m_lastDecodeError = QString::fromStdString(errorText(rc));
            if (m_framesOut > 0)
                return failed(QStringLiteral("Undecodable data in the %1 track: %2").arg(kindName(), m_lastDecodeError));
            if (++m_badPackets > kMaxBadPackets)
                return failed(QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError));
        }
    }
}

QString StreamDecoder::kindName() const
{
    return m_stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? QStringLiteral("audio") : QStringLiteral("video");
}

int64_t StreamDecoder::indexedEnd() const
{
    // Only a container index gives a length to hold the data against; a length estimated from
    // the bit rate or read from the last time stamps does not.
    if (m_format->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || m_stream->duration == AV_NOPTS_VALUE
        || m_stream->duration <= 0)
        return AV_NOPTS_VALUE;
    const int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0;
    return start + m_stream->duration;
}

bool StreamDecoder::seek(int64_t timestamp)
{
    if (av_seek_frame(m_format.get(), m_stream->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    return true;
}

} // namespace av
