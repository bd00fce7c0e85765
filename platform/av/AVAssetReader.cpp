/*
 * Reads an asset's tracks as timed video and audio samples, decoded ahead of the caller.
 * startReading() moves the shared ReaderState to Reading and opens a StreamDecoder for each
 * output; DecodeAhead then runs produceVideo() or produceAudio(), and copyNextSampleBuffer() takes
 * the finished items. The producers never touch the shared state: end and failure travel as items
 * and change the status only when the caller takes them. Outputs and the time range must be set
 * before startReading(). While decoding, video times stay on the file's own clock, and
 * timelineStart is taken off when a sample is made.
 */
#include "AVAssetReader.h"

#include "DecodeAhead.h"
#include "PixelStorage.h"
#include "StreamDecoder.h"
#include "TimeConversion.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <mutex>

namespace av {

// Shared by the reader and its started outputs. The mutex guards the status, which only leaves
// Unknown or Reading and never changes again once it is Completed, Failed or Cancelled.
struct ReaderState {
    mutable std::mutex mutex;
    AVAssetReaderStatus status = AVAssetReaderStatusUnknown;
    std::optional<NSError> error;
    CMTimeRange range;
    int outputs = 0;
    int exhausted = 0;

    bool reading() const
    {
        std::lock_guard lock(mutex);
        return status == AVAssetReaderStatusReading;
    }
    // Acts only while Reading, so the first failure keeps its text and a late one cannot replace
    // Cancelled or Completed.
    void fail(const QString& text)
    {
        std::lock_guard lock(mutex);
        if (status == AVAssetReaderStatusReading) {
            status = AVAssetReaderStatusFailed;
            error = NSError(QStringLiteral("AVFoundationErrorDomain"), -11829, text);
        }
    }
    // Must be called once per output, which m_exhausted sees to. With two outputs the first call
    // leaves the status at Reading and the second makes it Completed.
    void outputExhausted()
    {
        std::lock_guard lock(mutex);
        if (++exhausted >= outputs && status == AVAssetReaderStatusReading)
            status = AVAssetReaderStatusCompleted;
    }
};

} // namespace av

namespace {

// A lower bound, as decoded frames are added whole: with 1152-sample frames at an unchanged rate,
// four make a buffer of 4608.
constexpr int kAudioFramesPerSample = 4096;

// [start, end) of the range in the stream's time base; end is INT64_MAX for an open range.
std::pair<int64_t, int64_t> rangeIn(const CMTimeRange& range, AVRational timeBase)
{
    // In a 1/90000 time base, a start of 1 s and a duration of 2 s give {90000, 270000}. An
    // invalid start leaves both ends open, whatever the duration says.
    const int64_t start = CMTIME_IS_VALID(range.start) ? av::fromCMTime(range.start, timeBase) : INT64_MIN;
    if (!CMTIME_IS_VALID(range.start) || !CMTIME_IS_VALID(range.duration))
        return { start, INT64_MAX };
    return { start, av::fromCMTime(CMTimeAdd(range.start, range.duration), timeBase) };
}

} // namespace

// What one output needs to decode its track. Once m_ahead exists, the producers work on it without
// a lock, so other code must leave it alone until stopDecoding() has ended the worker.
struct AVAssetReaderTrackOutput::Decoding {
    std::unique_ptr<av::StreamDecoder> decoder;
    av::FramePtr frame = av::makeFrame();
    int64_t rangeStart = 0;       // stream time base, on the file's own clock
    int64_t rangeEnd = INT64_MAX;
    int64_t timelineStart = 0;    // the file's clock at the movie's time zero
    // Time and length of the last frame kept, not of frames skipped before the range. They supply
    // missing times and show how far the data reached.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t lastDuration = 0;
    // audio
    av::SwrContextPtr swr;
    AVChannelLayout inLayout {};
    int inRate = 0;
    int inFormat = -1;
    // Zero until the first audio frame is accepted, then fixed for the rest of the track.
    int outRate = 0;
    int outChannels = 0;
    int64_t nextSample = AV_NOPTS_VALUE; // running position, in output samples
    // Set once the resampler's tail has been asked for; the next produceAudio() call then reads
    // nothing and ends the output.
    bool drained = false;

    ~Decoding() { av_channel_layout_uninit(&inLayout); }
};

AVAssetReaderTrackOutput::AVAssetReaderTrackOutput(AVAssetTrackPtr track, std::optional<AVVideoReaderSettings> video,
                                                   std::optional<AVAudioReaderSettings> audio)
    : m_track(std::move(track))
    , m_video(std::move(video))
    , m_audio(std::move(audio))
{
}

// Defined here because Decoding is an incomplete type in the header, and its unique_ptr needs the
// full type to delete it.
AVAssetReaderTrackOutput::~AVAssetReaderTrackOutput() { stopDecoding(); }

std::shared_ptr<AVAssetReaderTrackOutput> AVAssetReaderTrackOutput::initWithTrack(AVAssetTrackPtr track, AVVideoReaderSettings settings)
{
    return std::make_shared<AVAssetReaderTrackOutput>(std::move(track), settings, std::nullopt);
}

std::shared_ptr<AVAssetReaderTrackOutput> AVAssetReaderTrackOutput::initWithTrack(AVAssetTrackPtr track, AVAudioReaderSettings settings)
{
    return std::make_shared<AVAssetReaderTrackOutput>(std::move(track), std::nullopt, settings);
}

// Opens the decoder, moves the range onto the file's clock and starts decoding ahead. The Reading
// status set by startReading() already bars changes to the range, so it is read here without the
// lock.
bool AVAssetReaderTrackOutput::start(const std::shared_ptr<av::ReaderState>& state, QString* error)
{
    m_state = state;
    auto decoding = std::make_unique<Decoding>();
    decoding->decoder = av::StreamDecoder::open(m_track->fileURL().path(), m_track->streamIndex(), m_video ? 0 : 1, error);
    if (!decoding->decoder)
        return false;
    std::tie(decoding->rangeStart, decoding->rangeEnd) = rangeIn(state->range, decoding->decoder->stream()->time_base);
    decoding->timelineStart = av::timelineStart(decoding->decoder->format(), decoding->decoder->stream());
    // The open-end markers must stay as they are: shifted, they would no longer be recognised, and
    // adding to INT64_MAX would overflow.
    if (decoding->rangeStart != INT64_MIN)
        decoding->rangeStart += decoding->timelineStart;
    if (decoding->rangeEnd != INT64_MAX)
        decoding->rangeEnd += decoding->timelineStart;
    if (decoding->rangeStart > 0)
        decoding->decoder->seek(decoding->rangeStart);
    // The producers reach the decoder through m_decoding, so it has to be in place before m_ahead
    // is created.
    m_decoding = std::move(decoding);
    // Video frames are big: a few ahead keep the consumer busy; audio samples are small.
    m_ahead = std::make_unique<av::DecodeAhead>([this] { return m_video ? produceVideo() : produceAudio(); }, m_video ? 3 : 8);
    return true;
}

namespace {

// Makes the resampler match the frame's rate, format and channel layout, and keeps the present one
// while none of them changes. An unspecified layout is replaced by the default one for its channel
// count, with at least one channel.
bool setUpResampler(AVAssetReaderTrackOutput::Decoding& d, const AVFrame* frame, const AVAudioReaderSettings& settings)
{
    AVChannelLayout in {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    const bool same = d.swr && d.inRate == frame->sample_rate && d.inFormat == frame->format && !av_channel_layout_compare(&in, &d.inLayout);
    if (same) {
        av_channel_layout_uninit(&in);
        return true;
    }
    // Chosen at the first frame only. If the input format changes midway, the output rate and
    // channel count stay the same, and nextSample goes on counting in the same unit.
    if (d.outRate == 0) {
        d.outRate = settings.sampleRate ? static_cast<int>(*settings.sampleRate) : frame->sample_rate;
        d.outChannels = settings.numberOfChannels ? static_cast<int>(*settings.numberOfChannels) : in.nb_channels;
    }
    AVChannelLayout out {};
    av_channel_layout_default(&out, d.outChannels);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, d.outRate, &in, static_cast<AVSampleFormat>(frame->format),
                                 frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    // Owned before the check, so that a context whose swr_init() fails is freed too.
    av::SwrContextPtr swr(raw);
    if (rc < 0 || swr_init(swr.get()) < 0) {
        av_channel_layout_uninit(&in);
        return false;
    }
    d.swr = std::move(swr);
    av_channel_layout_uninit(&d.inLayout);
    // The plain copy hands over anything the layout owns, so `in` must not be uninitialised after
    // this; ~Decoding or the next change of format does that.
    d.inLayout = in;
    d.inRate = frame->sample_rate;
    d.inFormat = frame->format;
    return true;
}

// Appends the resampled samples of `frame` (null: the resampler's tail) to `pcm`.
bool resample(AVAssetReaderTrackOutput::Decoding& d, const AVFrame* frame, CMAudioPCM& pcm)
{
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound that includes samples the resampler still holds. The buffer grows to this
    // size first and is cut back to what was really written: 940 stereo frames leave 1880 new
    // floats.
    const int room = swr_get_out_samples(d.swr.get(), inSamples);
    if (room < 0)
        return false;
    if (room == 0)
        return true;
    const size_t before = pcm.samples.size();
    pcm.samples.resize(before + static_cast<size_t>(room) * d.outChannels);
    uint8_t* out[1] = { reinterpret_cast<uint8_t*>(pcm.samples.data() + before) };
    const int got = swr_convert(d.swr.get(), out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (got < 0)
        return false;
    pcm.samples.resize(before + static_cast<size_t>(got) * d.outChannels);
    return true;
}

} // namespace

namespace {

using Item = av::DecodeAhead::Item;

Item errorItem(const QString& text) { return Item { Item::Error, nullptr, text }; }

// Data that stops short of where the index says the track ends was cut off. A little slack
// for the last frame's length and encoder priming.
bool endsShort(int64_t reached, int64_t expected, int64_t lastLength, AVRational timeBase)
{
    // An unknown end on either side proves nothing, so the data does not count as short.
    if (expected == AV_NOPTS_VALUE || reached == AV_NOPTS_VALUE)
        return false;
    // The slack is 200 ms or two frame lengths, whichever is more. At 1/90000 with frames of 3000
    // it is 18000, so for an expected end of 900000, data reaching 882000 passes and 881999 is
    // short.
    const int64_t slack = std::max<int64_t>(av_rescale_q(200, AVRational { 1, 1000 }, timeBase), 2 * lastLength);
    return reached + slack < expected;
}

// Where the index says the track ends, within the time range; AV_NOPTS_VALUE when unknown.
int64_t indexedLimit(const AVAssetReaderTrackOutput::Decoding& d)
{
    const int64_t end = d.decoder->indexedEnd();
    // Capped at the range's end, so that data beyond the requested range is not missed.
    return end == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : std::min(end, d.rangeEnd);
}

QString cutShortText(const char* kind, int64_t reached, int64_t expected, AVRational timeBase)
{
    return QStringLiteral("The %1 data ends at %2 s, before the end of the track at %3 s: the file is damaged or incomplete")
        .arg(QLatin1String(kind))
        .arg(reached * av_q2d(timeBase), 0, 'f', 2)
        .arg(expected * av_q2d(timeBase), 0, 'f', 2);
}

} // namespace

// Gives the next frame inside the range as a sample, an error item, or an empty item at the end.
// Frames before the range still have to be decoded, since a seek can land earlier and later frames
// may be built from them.
Item AVAssetReaderTrackOutput::produceVideo()
{
    Decoding& d = *m_decoding;
    const AVRational timeBase = d.decoder->stream()->time_base;
    for (;;) {
        QString error;
        const auto result = d.decoder->next(d.frame.get(), &error);
        if (result == av::StreamDecoder::Result::Error)
            return errorItem(error);
        if (result == av::StreamDecoder::Result::End) {
            const int64_t expected = indexedLimit(d);
            // With no frame kept, the range's start stands in, so a range whose frames are all
            // missing counts as short. An open start is INT64_MIN, the same value as
            // AV_NOPTS_VALUE, and so skips the check.
            const int64_t reached = d.lastPts == AV_NOPTS_VALUE ? d.rangeStart : d.lastPts + d.lastDuration;
            if (endsShort(reached, expected, d.lastDuration, timeBase))
                return errorItem(cutShortText("video", reached, expected, timeBase));
            return Item {};
        }
        int64_t pts = d.frame->best_effort_timestamp;
        // A frame without a time of its own (some AVI B-frame streams end with one) follows the
        // one before it by a frame's length; it stays in even when that lands at the range's end.
        const bool ownTime = pts != AV_NOPTS_VALUE;
        // After a frame at 6000 with length 3000 this gives 9000. At least one tick is added, so
        // time moves on even when no length is known.
        if (!ownTime)
            pts = d.lastPts == AV_NOPTS_VALUE ? 0 : d.lastPts + std::max<int64_t>(d.lastDuration, 1);
        if (pts < d.rangeStart) {
            av_frame_unref(d.frame.get());
            continue;
        }
        // Frames come in presentation order, so the first one at or past the end shows that no
        // later one belongs to the range.
        if (ownTime && pts >= d.rangeEnd) {
            av_frame_unref(d.frame.get());
            return Item {};
        }
        // Without a length from the file, the gap to the previous frame is used: 3000 then 6000
        // gives 3000, and a first frame gets 0. This needs the old lastPts, so it must come before
        // the next line.
        d.lastDuration = d.frame->pkt_duration > 0 ? d.frame->pkt_duration : (d.lastPts != AV_NOPTS_VALUE ? pts - d.lastPts : 0);
        d.lastPts = pts;
        const CMTime duration = av::toCMTime(d.lastDuration, timeBase);
        // The pixel buffer takes the frame over, and a fresh one goes into d.frame for the next
        // read.
        CVPixelBufferRef buffer = av::pixelBufferWithFrame(std::exchange(d.frame, av::makeFrame()), m_video->pixelFormatType);
        return Item { Item::Sample,
                      std::make_shared<const CMSampleBuffer>(av::toCMTime(pts - d.timelineStart, timeBase), duration, std::move(buffer)), {} };
    }
}

// Only the first accepted frame's timestamp sets the position; after that, nextSample counts the
// samples produced. Consecutive buffers thus meet without rounding gaps, even where file
// timestamps jitter.
Item AVAssetReaderTrackOutput::produceAudio()
{
    // Gather at least kAudioFramesPerSample resampled frames.
    Decoding& d = *m_decoding;
    const AVRational timeBase = d.decoder->stream()->time_base;
    CMAudioPCM pcm;
    int64_t firstSample = AV_NOPTS_VALUE;
    while (!d.drained && pcm.frameCount() < kAudioFramesPerSample) {
        QString error;
        const auto result = d.decoder->next(d.frame.get(), &error);
        if (result == av::StreamDecoder::Result::Error)
            return errorItem(error);
        // The frame is looked at only if one was read. Frames are kept or dropped whole by their
        // start time, so one that begins just before the range's end is not trimmed.
        const bool end = result == av::StreamDecoder::Result::End
            || (d.frame->best_effort_timestamp != AV_NOPTS_VALUE && d.frame->best_effort_timestamp >= d.rangeEnd);
        if (end) {
            // No resampler means that no frame was accepted, so there is no tail to fetch.
            if (d.swr) {
                pcm.channels = d.outChannels;
                if (!resample(d, nullptr, pcm))
                    return errorItem(QStringLiteral("Cannot resample the audio"));
            }
            d.drained = true;
            // Checked only when the file itself ran out, not when the range ended first. The rate
            // is still 0 if no frame was accepted, which would make sampleBase invalid.
            if (result == av::StreamDecoder::Result::End && d.outRate > 0 && indexedLimit(d) != AV_NOPTS_VALUE) {
                const AVRational sampleBase { 1, d.outRate };
                // Brings the end into output samples from the movie's zero, the unit nextSample
                // uses: 900000 ticks of 1/90000 at a rate of 44100 become 441000.
                const int64_t expected = av_rescale_q(indexedLimit(d) - d.timelineStart, timeBase, sampleBase);
                const int64_t reached = d.nextSample == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : d.nextSample + pcm.frameCount();
                if (endsShort(reached, expected, 0, sampleBase))
                    return errorItem(cutShortText("audio", reached, expected, sampleBase));
            }
            break;
        }
        if (d.frame->best_effort_timestamp != AV_NOPTS_VALUE && d.frame->best_effort_timestamp < d.rangeStart) {
            av_frame_unref(d.frame.get());
            continue;
        }
        if (!setUpResampler(d, d.frame.get(), *m_audio))
            return errorItem(QStringLiteral("Cannot convert the audio to linear PCM"));
        // Done after setUpResampler(), which settles outRate. A first frame 90000 ticks of 1/90000
        // after the movie's zero starts at sample 48000 for a rate of 48000.
        if (d.nextSample == AV_NOPTS_VALUE) {
            const int64_t pts = d.frame->best_effort_timestamp != AV_NOPTS_VALUE ? d.frame->best_effort_timestamp : 0;
            d.nextSample = av_rescale_q(pts - d.timelineStart, timeBase, AVRational { 1, d.outRate });
        }
        // Noted before resampling moves nextSample on, so it marks where this buffer begins.
        if (firstSample == AV_NOPTS_VALUE)
            firstSample = d.nextSample;
        pcm.channels = d.outChannels;
        const int64_t before = pcm.frameCount();
        if (!resample(d, d.frame.get(), pcm))
            return errorItem(QStringLiteral("Cannot resample the audio"));
        // Counts what came out rather than what went in, as the resampler may change the rate and
        // hold samples back.
        d.nextSample += pcm.frameCount() - before;
        av_frame_unref(d.frame.get());
    }
    if (pcm.frameCount() == 0)
        return Item {};
    // Happens when the buffer holds nothing but the resampler's tail, which follows straight after
    // the last samples counted.
    if (firstSample == AV_NOPTS_VALUE)
        firstSample = d.nextSample;
    pcm.sampleRate = d.outRate;
    const int64_t frames = pcm.frameCount();
    // With the output rate as timescale, start and length are exact sample counts: 4096 frames at
    // 48000 are 4096/48000 s.
    return Item { Item::Sample,
                  std::make_shared<const CMSampleBuffer>(CMTimeMake(firstSample, d.outRate), CMTimeMake(frames, d.outRate), std::move(pcm)),
                  {} };
}

// Hands out the next decoded item and turns an end or error into a status change. Once the reader
// has left Reading, for instance because another output failed, this returns null even if decoded
// samples are waiting.
CMSampleBufferRef AVAssetReaderTrackOutput::copyNextSampleBuffer()
{
    if (!m_ahead || m_exhausted || !m_state || !m_state->reading())
        return nullptr;
    Item item = m_ahead->take();
    switch (item.kind) {
    case Item::Sample:
        return item.sample;
    case Item::End:
        m_exhausted = true;
        m_state->outputExhausted();
        return nullptr;
    case Item::Error:
        // Set before reporting, so later calls return null and this output is never reported
        // twice.
        m_exhausted = true;
        m_state->fail(item.error);
        return nullptr;
    }
    return nullptr;
}

// Can be called repeatedly, or before start(), since resetting an empty pointer does nothing.
// Afterwards copyNextSampleBuffer() returns null.
void AVAssetReaderTrackOutput::stopDecoding()
{
    m_ahead.reset(); // joins the worker before the decoder goes
    m_decoding.reset();
}

AVAssetReader::AVAssetReader(AVAssetPtr asset)
    : m_asset(std::move(asset))
    , m_state(std::make_shared<av::ReaderState>())
{
    // Uses m_asset because the parameter has been moved from by now. The asset must not be null
    // here; initWithAsset() checks that first.
    m_state->range = CMTimeRangeMake(kCMTimeZero, m_asset->duration());
}

std::shared_ptr<AVAssetReader> AVAssetReader::initWithAsset(const AVAssetPtr& asset, NSError* error)
{
    if (!asset || !asset->isReadable()) {
        if (error)
            *error = NSError(QStringLiteral("AVFoundationErrorDomain"), -11828,
                             QStringLiteral("Cannot Open: %1").arg(asset ? asset->loadError() : QStringLiteral("no asset")));
        return nullptr;
    }
    return std::make_shared<AVAssetReader>(asset);
}

// Accepts outputs only before reading starts, and only for a track object of this very asset. The
// same output cannot be added twice, but two separate outputs may read one track.
bool AVAssetReader::canAddOutput(const AVAssetReaderTrackOutputRef& output) const
{
    if (!output || !output->track() || status() != AVAssetReaderStatusUnknown)
        return false;
    for (const auto& existing : m_outputs)
        if (existing == output)
            return false;
    const auto& tracks = m_asset->tracks();
    if (std::find(tracks.begin(), tracks.end(), output->track()) == tracks.end())
        return false;
    // The settings must suit the track's kind: a video track needs video settings with a pixel
    // format that pixelFormatOf() knows.
    if (output->mediaType() == AVMediaKind::Video)
        return output->m_video && av::pixelFormatOf(output->m_video->pixelFormatType) != AV_PIX_FMT_NONE;
    // An unset channel count or rate is fine and follows the first decoded frame; set ones must
    // lie within 1 to 8 channels and 8000 to 192000 Hz.
    if (output->mediaType() == AVMediaKind::Audio)
        return output->m_audio && output->m_audio->formatID == kAudioFormatLinearPCM
            && (!output->m_audio->numberOfChannels || (*output->m_audio->numberOfChannels >= 1 && *output->m_audio->numberOfChannels <= 8))
            && (!output->m_audio->sampleRate || (*output->m_audio->sampleRate >= 8000 && *output->m_audio->sampleRate <= 192000));
    return false;
}

// A refused output is dropped without a report, so callers that need to know must ask
// canAddOutput() first.
void AVAssetReader::addOutput(const AVAssetReaderTrackOutputRef& output)
{
    if (canAddOutput(output))
        m_outputs.push_back(output);
}

// Has no effect once reading has started, as the outputs have by then worked out their own limits
// from the range.
void AVAssetReader::setTimeRange(CMTimeRange range)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->status == AVAssetReaderStatusUnknown)
        m_state->range = range;
}

CMTimeRange AVAssetReader::timeRange() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->range;
}

// Works once per reader: any status other than Unknown returns false. Reading is set before the
// outputs start because fail() acts only in that state.
bool AVAssetReader::startReading()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status != AVAssetReaderStatusUnknown)
            return false;
        m_state->status = AVAssetReaderStatusReading;
        // Fixed before any output runs, as outputExhausted() compares against it to decide on
        // Completed.
        m_state->outputs = static_cast<int>(m_outputs.size());
    }
    // The lock has been released by now; fail() takes the same mutex, which is not recursive, and
    // would otherwise deadlock.
    for (const auto& output : m_outputs) {
        QString error;
        if (!output->start(m_state, &error)) {
            m_state->fail(QStringLiteral("Cannot Decode: %1").arg(error));
            return false;
        }
    }
    return true;
}

// A status of Completed or Failed is kept, but decoding stops in every case. A cancelled reader
// cannot be started again.
void AVAssetReader::cancelReading()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->status == AVAssetReaderStatusUnknown || m_state->status == AVAssetReaderStatusReading)
            m_state->status = AVAssetReaderStatusCancelled;
    }
    for (const auto& output : m_outputs)
        output->stopDecoding(); // closes the files now
}

AVAssetReaderStatus AVAssetReader::status() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

std::optional<NSError> AVAssetReader::error() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->error;
}
