/*
 * Turns pixel buffers and PCM audio into an H.264/AAC MP4 that is built under a temporary part
 * name and moved to its final path only once complete. Starting opens an encoder per input, then
 * creates the file and writes its header. Video goes through an optional scaler pass to its
 * encoder; audio goes through a resampler and a FIFO that cuts it into encoder-sized frames, and
 * both end in one packet loop that feeds the muxer. Finishing flushes the encoders, writes the
 * trailer, closes the file and commits it, in that order. The status field gates each step: once
 * it leaves Writing, appends are refused.
 */
#include "WriterCore.h"

#include "FrameConversion.h"
#include "PixelStorage.h"
#include "platform/foundation/AtomicFile.h"
#include "TimeConversion.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include "platform/foundation/FilePath.h"
#include "platform/foundation/NSFileManager.h"

#include <algorithm>
#include <cmath>

// superfast: as good as veryfast to within 0.001 SSIM at 768 kbit/s on 1080p and about a third
// less CPU (bench/transcoder prints both).
const char* const kX264Preset = "superfast";

namespace av {

namespace {

const QString kDomain = QStringLiteral("AVFoundationErrorDomain");

// The defaults stand for whatever the settings text leaves out: high profile, and a level the
// encoder picks itself.
struct ProfileLevel {
    const char* profile = "high";
    int level = FF_LEVEL_UNKNOWN;
};

// "H264_High_4_1" → high, 41; "H264_Main_AutoLevel" → main, automatic level.
ProfileLevel parseProfileLevel(const QString& text)
{
    ProfileLevel result;
    const QStringList parts = text.split('_');
    // "H264_High_4_1" splits into four parts, so both blocks run. "H264_Main_AutoLevel" has three,
    // so the level stays unknown. An empty text has one and keeps both defaults, and an
    // unrecognised profile name also becomes high.
    if (parts.size() >= 2) {
        const QString profile = parts[1].toLower();
        result.profile = profile == "baseline" ? "baseline" : profile == "main" ? "main" : "high";
    }
    if (parts.size() >= 4) {
        bool okMajor = false, okMinor = false;
        const int major = parts[2].toInt(&okMajor), minor = parts[3].toInt(&okMinor);
        // Both numbers must parse, or the level is left automatic rather than half set.
        if (okMajor && okMinor)
            result.level = major * 10 + minor;
    }
    return result;
}

QString text(int rc) { return QString::fromStdString(errorText(rc)); }

} // namespace

// The first failure wins: later ones find the status already Failed and leave the stored error
// alone, so callers may report follow-up errors freely. A cancelled or completed writer is not
// turned into a failed one either. The encoders and the format context stay open here, because
// callers up the stack may still be using them.
void WriterCore::fail(const QString& message)
{
    if (status == AVAssetWriterStatusWriting || status == AVAssetWriterStatusUnknown) {
        status = AVAssetWriterStatusFailed;
        error = NSError(kDomain, -11800, message);
    }
    // The open file may still be written to until it is closed; unlinked, it goes with it.
    removePartLocked();
}

// Deletes the part file only if this writer created it, so a failure before the file was opened
// cannot remove something else of that name. Clearing the flag makes repeated calls harmless.
void WriterCore::removePartLocked()
{
    if (fileCreated && !partPath.isEmpty())
        NSFileManager::removeItemAtPath(partPath);
    fileCreated = false;
}

// Covers a writer dropped without finish or cancel: its part file is removed. After a successful
// commit the flag is already false and nothing is deleted.
WriterCore::~WriterCore()
{
    std::lock_guard lock(mutex);
    removePartLocked();
}

// Works once per writer: any status but Unknown is refused. Video and audio inputs go into
// separate lists, so an index counts within its own kind. On failure the tracks built so far stay
// until the core is closed or destroyed.
bool WriterCore::start(const std::vector<AVAssetWriterInputRef>& inputs, bool fastStart)
{
    initialize();
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusUnknown)
        return false;
    status = AVAssetWriterStatusWriting;

    AVFormatContext* raw = nullptr;
    // The muxer knows the file by the part name: its fast-start pass reopens it by that name.
    partPath = AtomicFile::partPathFor(path);
    // Kept in a local because its bytes are needed twice, here and when the file is opened below.
    const QByteArray name = FilePath::toBytes(partPath);
    // The container is named explicitly, so it does not depend on the extension of the part name.
    int rc = avformat_alloc_output_context2(&raw, nullptr, "mp4", name.constData());
    if (rc < 0 || !raw) {
        fail(QStringLiteral("Cannot create the movie: %1").arg(text(rc)));
        return false;
    }
    format.reset(raw);

    for (const auto& input : inputs) {
        if (input->mediaType() == AVMediaKind::Video) {
            const AVVideoOutputSettings& s = *input->videoSettings();
            // Asked for by name because the preset and crf options set below are libx264's own.
            const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
            auto track = std::make_unique<VideoTrack>();
            track->codec.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
            if (!track->codec) {
                fail(QStringLiteral("No H.264 encoder (libx264) available"));
                return false;
            }
            AVCodecContext* c = track->codec.get();
            c->width = static_cast<int>(std::lround(s.width));
            c->height = static_cast<int>(std::lround(s.height));
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            // One tick is the finest step between frames that can be told apart. At the fallback
            // of 600, a frame at 1/30 s gets time stamp 20; two frames that round to the same tick
            // make appendVideo refuse the second.
            c->time_base = AVRational { 1, input->mediaTimeScale > 0 ? input->mediaTimeScale : 600 };
            const auto& p = s.compressionProperties;
            // Only a hint for the encoder, since real timing comes from each frame's time stamp.
            // 29.97 becomes the fraction 2997/100.
            if (p.expectedSourceFrameRate && *p.expectedSourceFrameRate > 0)
                c->framerate = av_d2q(*p.expectedSourceFrameRate, 100000);
            // A constant rate factor takes precedence: with one set, the bit rate is not passed on
            // at all.
            if (p.averageBitRate > 0 && !p.constantRateFactor)
                c->bit_rate = p.averageBitRate;
            if (p.maxKeyFrameInterval > 0)
                c->gop_size = static_cast<int>(p.maxKeyFrameInterval);
            const ProfileLevel pl = parseProfileLevel(p.profileLevel);
            c->level = pl.level;
            // The colour tags follow the output height: 720 lines and up are BT.709, 576 lines are
            // SMPTE 170M. appendVideo passes the same height to sharesYuvMatrix when it decides
            // whether a picture can skip conversion, so the two must change together.
            const bool hd = c->height >= 720;
            c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
            c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
            // Limited range, which is why appendVideo sends full-range pictures through the
            // scaler.
            c->color_range = AVCOL_RANGE_MPEG;
            c->thread_count = 0;
            // MP4 keeps the codec headers in the track description, not in the packets. The flag
            // has to be set before the encoder opens, as that is when the headers are produced.
            if (format->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVDictionary* options = nullptr;
            av_dict_set(&options, "preset", kX264Preset, 0);
            av_dict_set(&options, "profile", pl.profile, 0);
            // Values outside x264's 0 to 51 scale are pulled to its ends: 60 becomes 51.
            if (p.constantRateFactor)
                av_dict_set_int(&options, "crf", std::clamp(*p.constantRateFactor, 0, 51), 0);
            // Opening replaces the dictionary with the entries that were not recognised, so
            // ownership is taken only afterwards, and before the error check so that both outcomes
            // free it.
            rc = avcodec_open2(c, encoder, &options);
            DictionaryPtr unused(options); // what the encoder did not take
            if (rc < 0) {
                fail(QStringLiteral("Cannot open the H.264 encoder for %1 x %2: %3").arg(c->width).arg(c->height).arg(text(rc)));
                return false;
            }
            track->stream = avformat_new_stream(format.get(), nullptr);
            // Has to follow the opening of the encoder, because the codec headers copied here do
            // not exist before it.
            if (!track->stream || avcodec_parameters_from_context(track->stream->codecpar, c) < 0) {
                fail(QStringLiteral("Cannot add the video track"));
                return false;
            }
            // A request only: writing the file header may replace it, so drain rescales to
            // whatever the stream then holds.
            track->stream->time_base = c->time_base;
            if (!(input->transform == CGAffineTransformIdentity)) {
                auto* matrix = reinterpret_cast<int32_t*>(
                    av_stream_new_side_data(track->stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
                if (matrix) {
                    const CGAffineTransform& t = input->transform;
                    // The display matrix stores its first two columns as 16.16 fixed point and the
                    // last as 2.30, hence 1 << 30 for 1.0. A quarter turn with a=0, b=1, c=-1, d=0
                    // gives 0, 65536, 0, -65536, 0, 0 before the translation row.
                    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); };
                    const int32_t values[9] = { fixed(t.a), fixed(t.b), 0, fixed(t.c), fixed(t.d), 0, fixed(t.tx), fixed(t.ty), 1 << 30 };
                    std::copy(std::begin(values), std::end(values), matrix);
                }
            }
            // The scaler's destination, reused from frame to frame. Pictures that already fit the
            // encoder bypass it.
            track->yuv = makeFrame();
            track->yuv->format = AV_PIX_FMT_YUV420P;
            track->yuv->width = c->width;
            track->yuv->height = c->height;
            if (av_frame_get_buffer(track->yuv.get(), 64) < 0) {
                fail(QStringLiteral("Out of memory for video frames"));
                return false;
            }
            videos.push_back(std::move(track));
        } else {
            const AVAudioOutputSettings& s = *input->audioSettings();
            const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
            auto track = std::make_unique<AudioTrack>();
            track->codec.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
            if (!track->codec) {
                fail(QStringLiteral("No AAC encoder available"));
                return false;
            }
            AVCodecContext* c = track->codec.get();
            // Planar float is what FFmpeg's AAC encoder takes; the resampler and the FIFO are set
            // up to the same format.
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = static_cast<int>(std::lround(s.sampleRate));
            av_channel_layout_default(&c->ch_layout, static_cast<int>(s.numberOfChannels));
            if (s.encoderBitRate > 0)
                c->bit_rate = s.encoderBitRate;
            c->profile = FF_PROFILE_AAC_LOW;
            // One tick per sample, so audio time stamps are plain sample counts.
            c->time_base = AVRational { 1, c->sample_rate };
            if (format->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            rc = avcodec_open2(c, encoder, nullptr);
            if (rc < 0) {
                fail(QStringLiteral("Cannot open the AAC encoder: %1").arg(text(rc)));
                return false;
            }
            track->stream = avformat_new_stream(format.get(), nullptr);
            if (!track->stream || avcodec_parameters_from_context(track->stream->codecpar, c) < 0) {
                fail(QStringLiteral("Cannot add the audio track"));
                return false;
            }
            track->stream->time_base = c->time_base;
            // Needs the opened encoder, which sets frame_size. With 1024-sample frames this
            // reserves 4096 samples per channel; it is a starting size, as the FIFO grows when
            // more is written.
            track->fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c->ch_layout.nb_channels, c->frame_size * 4));
            track->scratch = makeFrame();
            if (!track->fifo || !track->scratch) {
                fail(QStringLiteral("Out of memory for audio"));
                return false;
            }
            audios.push_back(std::move(track));
        }
    }

    // Comes after all encoders have opened, so settings that an encoder rejects fail without a
    // file being created.
    rc = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        fail(QStringLiteral("Cannot create %1: %2").arg(FilePath::displayText(path), text(rc)));
        return false;
    }
    // From here on the part file is ours to delete, including when the header below cannot be
    // written.
    fileCreated = true;
    AVDictionary* options = nullptr;
    // Moves the index to the front of the file in an extra pass, which runs when the trailer is
    // written.
    if (fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    rc = avformat_write_header(format.get(), &options);
    DictionaryPtr unused(options);
    if (rc < 0) {
        fail(QStringLiteral("Cannot write the movie header: %1").arg(text(rc)));
        return false;
    }
    return true;
}

// Says only whether an append could be accepted now. Encoding happens inside the append call, so
// there is no queue whose fill level would matter here.
bool WriterCore::ready(AVMediaKind kind, int index) const
{
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusWriting || index < 0)
        return false;
    if (kind == AVMediaKind::Video)
        return index < static_cast<int>(videos.size()) && !videos[index]->finished;
    return index < static_cast<int>(audios.size()) && !audios[index]->finished;
}

// Moves each packet the encoder has ready into the muxer. Getting none is normal: the encoder may
// hold frames back for lookahead or reordering. False means the writer has failed.
bool WriterCore::drain(AVCodecContext* codec, AVStream* stream, int64_t fallbackDuration)
{
    PacketPtr packet = makePacket();
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet.get());
        // EAGAIN means the encoder wants more input; EOF comes once a flush has emptied it.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            fail(QStringLiteral("The encoder failed: %1").arg(text(rc)));
            return false;
        }
        packet->stream_index = stream->index;
        // Must precede the rescaling, because the fallback is in codec ticks. With a codec base of
        // 1/600 and a stream base of 1/19200, a duration of 20 becomes 640.
        if (packet->duration <= 0 && fallbackDuration > 0)
            packet->duration = fallbackDuration;
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        // The muxer takes over the packet's data and leaves the packet blank, so the loop can
        // reuse it. It may hold packets back to interleave the tracks by time.
        rc = av_interleaved_write_frame(format.get(), packet.get());
        if (rc < 0) {
            fail(QStringLiteral("Cannot write to %1: %2").arg(FilePath::displayText(path), text(rc)));
            return false;
        }
    }
}

// A false return has two meanings. Bad arguments, an unusable time or a failed conversion skip
// this frame and leave the writer running; an encoder or file error goes through fail and ends it.
// The status tells them apart.
bool WriterCore::appendVideo(int index, const CVPixelBufferRef& buffer, CMTime time)
{
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusWriting || index < 0 || index >= static_cast<int>(videos.size()) || !buffer)
        return false;
    VideoTrack& track = *videos[index];
    if (track.finished || !CMTIME_IS_VALID(time))
        return false;
    AVCodecContext* c = track.codec.get();
    // Time stamps count from the session start: at 1/600, a frame at 2.5 s in a session starting
    // at 2 s gets 1500 - 1200 = 300.
    const int64_t pts = fromCMTime(time, c->time_base) - fromCMTime(sessionStart, c->time_base);
    // Frames before the session start, and frames that do not move forward by at least one tick,
    // are refused before the encoder sees them.
    if (pts < 0 || (track.lastPts != AV_NOPTS_VALUE && pts <= track.lastPts))
        return false;

    CVPixelBuffer::Storage& storage = buffer->storage();
    int rc = 0;
    {
        // Held until the frame has been sent, so the pixels cannot change under the scaler or the
        // encoder call by way of this mutex. The order is the writer's lock first, then the
        // storage's.
        std::lock_guard pixels(storage.mutex);
        // A picture drawn in planar form is encoded from the decoded frame itself, unless its
        // colour matrix differs from ours (then through its RGB bytes, which get it right).
        if (storage.drawnFrame && !sharesYuvMatrix(storage.drawnFrame.get(), c->height) && !bringBytesUpToDate(storage))
            return false;
        const AVFrame* source = storage.drawnFrame ? storage.drawnFrame.get() : storage.frame.get();
        // The shortcut needs pixel format, size, range and colour matrix all to match. A 1920 x
        // 1080 picture for a 1280 x 720 movie fails on size and is scaled instead.
        if (source->format == AV_PIX_FMT_YUV420P && source->width == c->width && source->height == c->height && !isFullRange(source)
            && sharesYuvMatrix(source, c->height)) {
            // Already what the encoder takes: hand it the (immutable) decoded picture.
            FramePtr frame = makeFrame();
            // A new reference shares the pixels but has its own fields, so setting the time stamp
            // leaves the source frame untouched.
            if (av_frame_ref(frame.get(), source) < 0)
                return false;
            frame->pts = pts;
            // Clears the picture type left by the decoder; otherwise x264 would take it as a
            // demand for that frame type.
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            rc = avcodec_send_frame(c, frame.get());
        } else {
            // One scaler pass into our own frame. The encoder may still hold the previous
            // picture: never write into it.
            if (av_frame_make_writable(track.yuv.get()) < 0)
                return false;
            if (!track.scaler.convert(source, track.yuv->data, track.yuv->linesize, AV_PIX_FMT_YUV420P, c->width, c->height))
                return false;
            track.yuv->pts = pts;
            rc = avcodec_send_frame(c, track.yuv.get());
        }
    }
    if (rc < 0) {
        fail(QStringLiteral("The H.264 encoder refused a frame: %1").arg(text(rc)));
        return false;
    }
    // Frames at 0, 20 and 40 give a gap of 20. After the first frame the gap is still 0, which
    // drain treats as no fallback.
    if (track.lastPts != AV_NOPTS_VALUE)
        track.lastGap = pts - track.lastPts;
    track.lastPts = pts;
    return drain(c, track.stream, track.lastGap);
}

// Cuts the FIFO into encoder frames. AAC wants full frames except for the last one: of 2500 queued
// samples, two frames of 1024 go out and 452 wait for more input, or are sent as a short frame
// when flushAll is set.
bool WriterCore::encodeAudioFrames(AudioTrack& track, bool flushAll)
{
    AVCodecContext* c = track.codec.get();
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    while (av_audio_fifo_size(track.fifo.get()) >= frameSize || (flushAll && av_audio_fifo_size(track.fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(track.fifo.get()));
        FramePtr frame = makeFrame();
        frame->nb_samples = n;
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            fail(QStringLiteral("Out of memory for audio"));
            return false;
        }
        av_audio_fifo_read(track.fifo.get(), reinterpret_cast<void**>(frame->data), n);
        // Time stamps come from the running sample count, so consecutive frames meet exactly: 0,
        // 1024, 2048.
        frame->pts = track.nextPts;
        track.nextPts += n;
        const int rc = avcodec_send_frame(c, frame.get());
        if (rc < 0) {
            fail(QStringLiteral("The AAC encoder refused audio: %1").arg(text(rc)));
            return false;
        }
        if (!drain(c, track.stream))
            return false;
    }
    return true;
}

// Only the first buffer's time is used, to place the start of the track; later buffers are joined
// on directly, whatever time they carry.
bool WriterCore::appendAudio(int index, const CMAudioPCM& pcm, CMTime time)
{
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusWriting || index < 0 || index >= static_cast<int>(audios.size()))
        return false;
    AudioTrack& track = *audios[index];
    if (track.finished || pcm.channels <= 0 || pcm.sampleRate <= 0)
        return false;
    AVCodecContext* c = track.codec.get();
    // Built on the first buffer, when the input format becomes known, and again if the rate or
    // channel count changes. Input is interleaved float, hence the single plane handed to
    // swr_convert below.
    if (!track.swr || track.inRate != pcm.sampleRate || track.inChannels != pcm.channels) {
        AVChannelLayout in {};
        av_channel_layout_default(&in, pcm.channels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate, &in, AV_SAMPLE_FMT_FLT, pcm.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        SwrContextPtr swr(raw);
        if (rc < 0 || swr_init(swr.get()) < 0) {
            fail(QStringLiteral("Cannot resample %1 Hz audio").arg(pcm.sampleRate));
            return false;
        }
        track.swr = std::move(swr);
        track.inRate = pcm.sampleRate;
        track.inChannels = pcm.channels;
    }
    // At 48000 Hz, a first buffer at 1.5 s in a session starting at 1 s begins at 72000 - 48000 =
    // 24000. One that starts before the session is placed at 0.
    if (track.nextPts == AV_NOPTS_VALUE) {
        const int64_t start = fromCMTime(time, c->time_base) - fromCMTime(sessionStart, c->time_base);
        track.nextPts = std::max<int64_t>(start, 0);
    }
    const int inSamples = static_cast<int>(pcm.frameCount());
    // An upper bound that includes samples the resampler still holds. The true count is what
    // swr_convert returns: 1024 samples from 44100 to 48000 Hz come to about 1115.
    const int room = swr_get_out_samples(track.swr.get(), inSamples);
    if (room > 0) {
        AVFrame* out = track.scratch.get();
        // Dropping the old buffer is fine because the scratch frame never reaches the encoder; the
        // FIFO copies its samples.
        av_frame_unref(out);
        out->nb_samples = room;
        out->format = c->sample_fmt;
        av_channel_layout_copy(&out->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(out, 0) < 0) {
            fail(QStringLiteral("Out of memory for audio"));
            return false;
        }
        const uint8_t* in[1] = { reinterpret_cast<const uint8_t*>(pcm.samples.data()) };
        const int got = swr_convert(track.swr.get(), out->data, room, in, inSamples);
        if (got < 0) {
            fail(QStringLiteral("Cannot resample audio"));
            return false;
        }
        if (got > 0 && av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void**>(out->data), got) < got) {
            fail(QStringLiteral("Out of memory for audio"));
            return false;
        }
    }
    return encodeAudioFrames(track, false);
}

// Runs at most once per track, so finish can call it for tracks that finishInput has already
// ended. The track is marked finished even when the writer is no longer writing.
void WriterCore::finishVideoLocked(VideoTrack& track)
{
    if (track.finished)
        return;
    track.finished = true;
    if (status != AVAssetWriterStatusWriting)
        return;
    // A null frame starts the flush; drain then collects the delayed pictures until EOF.
    if (avcodec_send_frame(track.codec.get(), nullptr) >= 0)
        drain(track.codec.get(), track.stream, track.lastGap);
}

// Empties the stages in the order the samples pass them: resampler, FIFO, encoder. Any other order
// would leave samples behind in an earlier stage.
void WriterCore::finishAudioLocked(AudioTrack& track)
{
    if (track.finished)
        return;
    track.finished = true;
    if (status != AVAssetWriterStatusWriting)
        return;
    AVCodecContext* c = track.codec.get();
    if (track.swr) {
        // The resampler's tail.
        const int room = swr_get_out_samples(track.swr.get(), 0);
        if (room > 0) {
            AVFrame* out = track.scratch.get();
            av_frame_unref(out);
            out->nb_samples = room;
            out->format = c->sample_fmt;
            av_channel_layout_copy(&out->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(out, 0) >= 0) {
                // Null input asks the resampler for the samples it held back for its filter.
                const int got = swr_convert(track.swr.get(), out->data, room, nullptr, 0);
                if (got > 0)
                    av_audio_fifo_write(track.fifo.get(), reinterpret_cast<void**>(out->data), got);
            }
        }
    }
    // A track that got no audio still needs a valid start before it is flushed.
    if (track.nextPts == AV_NOPTS_VALUE)
        track.nextPts = 0;
    if (!encodeAudioFrames(track, true))
        return;
    if (avcodec_send_frame(c, nullptr) >= 0)
        drain(c, track.stream);
}

// Ends one track while the others go on. Unknown indexes are ignored.
void WriterCore::finishInput(AVMediaKind kind, int index)
{
    std::lock_guard lock(mutex);
    if (kind == AVMediaKind::Video && index >= 0 && index < static_cast<int>(videos.size()))
        finishVideoLocked(*videos[index]);
    else if (kind == AVMediaKind::Audio && index >= 0 && index < static_cast<int>(audios.size()))
        finishAudioLocked(*audios[index]);
}

// Tracks go first because they hold raw pointers to streams owned by the format context.
void WriterCore::closeLocked()
{
    videos.clear();
    audios.clear();
    format.reset(); // closes the file
}

void WriterCore::finish()
{
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusWriting)
        return;
    for (auto& track : videos)
        finishVideoLocked(*track);
    for (auto& track : audios)
        finishAudioLocked(*track);
    // Checked again because flushing a track can itself fail, and a trailer is written only for an
    // intact movie.
    if (status == AVAssetWriterStatusWriting) {
        const int rc = av_write_trailer(format.get());
        if (rc < 0)
            fail(QStringLiteral("Cannot finish %1: %2").arg(FilePath::displayText(path), text(rc)));
    }
    // The I/O context remembers a failed write that no earlier call may have returned.
    if (status == AVAssetWriterStatusWriting && format->pb && format->pb->error < 0)
        fail(QStringLiteral("Cannot write to %1: %2").arg(FilePath::displayText(path), text(format->pb->error)));
    // Done on the failure path too. Closing writes out the last buffered bytes, so it can fail by
    // itself, and it has to succeed before the file is renamed.
    if (format && format->pb) {
        const int rc = avio_closep(&format->pb);
        if (rc < 0)
            fail(QStringLiteral("Cannot close %1: %2").arg(FilePath::displayText(path), text(rc)));
    }
    closeLocked();
    if (status == AVAssetWriterStatusWriting) {
        // Flushed, then renamed into place: the URL holds the whole movie or nothing.
        QString problem;
        bool taken = false;
        if (AtomicFile::commit(partPath, path, AtomicFile::Existing::Keep, &problem, &taken)) {
            // The part name no longer belongs to this writer, so the destructor must not delete
            // it.
            fileCreated = false;
            status = AVAssetWriterStatusCompleted;
        } else {
            fail(QStringLiteral("Cannot Save: %1").arg(problem));
        }
    }
}

// Also valid before start, which then refuses to run. A completed, failed or already cancelled
// writer is left as it is. The file is closed without a trailer and then deleted.
void WriterCore::cancel()
{
    std::lock_guard lock(mutex);
    if (status != AVAssetWriterStatusWriting && status != AVAssetWriterStatusUnknown)
        return;
    status = AVAssetWriterStatusCancelled;
    closeLocked();
    removePartLocked();
}

} // namespace av
