#include "StreamDecoder.h"

#include "platform/foundation/FilePath.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace av {

void initialize()
{
    static std::once_flag once;
    // Failures reach callers as errors; FFmpeg's own lines only when TESS_FFMPEG_LOG is set.
    std::call_once(once, [] { av_log_set_level(qEnvironmentVariableIsSet("TESS_FFMPEG_LOG") ? AV_LOG_WARNING : AV_LOG_FATAL); });
}

InputFormatContextPtr openInput(const QString& path, QString* error)
{
    initialize();
    AVFormatContext* raw = nullptr;
    const QByteArray name = FilePath::toBytes(path);
    int rc = avformat_open_input(&raw, name.constData(), nullptr, nullptr);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromStdString(errorText(rc)));
        return nullptr;
    }
    InputFormatContextPtr ctx(raw);
    rc = avformat_find_stream_info(ctx.get(), nullptr);
    if (rc < 0) {
        if (error)
            *error = QStringLiteral("Cannot read the streams of %1: %2").arg(path, QString::fromStdString(errorText(rc)));
        return nullptr;
    }
    return ctx;
}

std::unique_ptr<StreamDecoder> StreamDecoder::open(const QString& path, int streamIndex, int threads, QString* error)
{
    auto format = openInput(path, error);
    if (!format)
        return nullptr;
    if (streamIndex < 0 || streamIndex >= static_cast<int>(format->nb_streams)) {
        if (error)
            *error = QStringLiteral("No stream %1 in %2").arg(streamIndex).arg(path);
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
    // A stream that yields errors and no pictures is undecodable; isolated damage is skipped.
    constexpr int kMaxBadPackets = 64;
    for (;;) {
        int rc = avcodec_receive_frame(m_codec.get(), frame);
        if (rc == 0) {
            ++m_framesOut;
            return Result::Frame;
        }
        if (rc == AVERROR_EOF) {
            if (m_framesOut == 0 && m_badPackets > 0) {
                if (error)
                    *error = QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError);
                return Result::Error;
            }
            return Result::End;
        }
        if (rc != AVERROR(EAGAIN)) {
            m_lastDecodeError = QString::fromStdString(errorText(rc));
            if (++m_badPackets > kMaxBadPackets && m_framesOut == 0) {
                if (error)
                    *error = QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError);
                return Result::Error;
            }
            if (m_draining)
                continue;
        }
        if (m_draining)
            return Result::End; // EAGAIN while draining should not happen; end cleanly.

        rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF) {
                // A read error (e.g. a cut-off file): decode what came before it, then end.
                m_lastDecodeError = QString::fromStdString(errorText(rc));
                ++m_badPackets;
            }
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
            if (++m_badPackets > kMaxBadPackets && m_framesOut == 0) {
                if (error)
                    *error = QStringLiteral("The stream cannot be decoded: %1").arg(m_lastDecodeError);
                return Result::Error;
            }
        }
    }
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
