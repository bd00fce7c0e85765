/*
 * Walks through a movie's first video track and hands out one picture per sample time. It decodes
 * forward without seeking and holds the latest frame until the next one shows which sample times
 * the held frame covers. After the last frame, the remaining times up to the track's end are
 * filled with it. Pictures are scaled and turned upright before they are delivered.
 */
#include "AVAssetFrameSampler.h"

#include "FrameConversion.h"
#include "StreamDecoder.h"

#include <QTransform>
#include <cmath>

namespace {

const QString kDomain = QStringLiteral("AVFoundationErrorDomain");
constexpr int64_t kOperationStopped = -11838;
constexpr int64_t kNoVideo = -11832;

} // namespace

AVAssetFrameSampler::AVAssetFrameSampler(AVAssetPtr asset)
    : m_asset(std::move(asset))
{
}

// Calls `deliver` with the sample time in seconds and the picture, in rising order of time. When
// `deliver` returns false the sampling ends early, and that still counts as success.
bool AVAssetFrameSampler::sample(const std::function<bool(double, const QImage&)>& deliver, NSError* error) const
{
    auto fail = [error](int64_t code, const QString& text) {
        if (error)
            *error = NSError(kDomain, code, text);
        return false;
    };
    if (!m_asset || !m_asset->isReadable())
        return fail(kOperationStopped, QStringLiteral("Cannot Open: %1").arg(m_asset ? m_asset->loadError() : QString()));
    const auto videos = m_asset->tracksWithMediaType(AVMediaTypeVideo);
    if (videos.empty())
        return fail(kNoVideo, QStringLiteral("Cannot Open: the movie has no video track"));
    const AVAssetTrackPtr& track = videos.front();
    QString reason;
    auto decoder = av::StreamDecoder::open(track->fileURL().path(), track->streamIndex(), 1, &reason);
    if (!decoder)
        return fail(kOperationStopped, QStringLiteral("Cannot Open: %1").arg(reason));
    // Trades accuracy for speed: frames that no other frame refers to are skipped, so a sample may
    // show a slightly earlier picture, and the loop filter's smoothing is left out.
    decoder->codec()->skip_frame = AVDISCARD_NONREF;
    decoder->codec()->skip_loop_filter = AVDISCARD_ALL;

    const AVRational timeBase = decoder->stream()->time_base;
    const int64_t zero = av::timelineStart(decoder->format(), decoder->stream());
    // Frame times are counted from the stream's own start, so its first frame falls on sample time
    // 0.
    const int64_t first = decoder->stream()->start_time != AV_NOPTS_VALUE ? decoder->stream()->start_time : zero;
    const double stepSeconds = step > 0 ? step : 0.5;
    const CGAffineTransform t = track->preferredTransform();
    // The offsets are left out because QImage::transformed fits its result to the turned picture
    // anyway.
    const QTransform linear(t.a, t.b, t.c, t.d, 0, 0);

    av::FramePtr held = av::makeFrame();   // the frame on screen at the next sample time
    av::FramePtr frame = av::makeFrame();
    bool haveHeld = false;
    long long next = 0;                    // index of the next sample time
    long long delivered = 0;
    av::SwsContextPtr greyScaler;
    auto deliverHeld = [&](const AVFrame* source) {
        // The limit applies to the upright picture, but scaling happens before turning. A 1920 ×
        // 1080 frame with a quarter turn is fitted as 1080 × 1920; if that gives 540 × 960, the
        // frame is scaled to 960 × 540 and then turned.
        QSize size(source->width, source->height);
        if (!linear.isIdentity() && std::abs(t.b) > std::abs(t.a))
            size.transpose();
        QSize stored = av::scaledToFit(size, maximumSize);
        if (size != QSize(source->width, source->height))
            stored.transpose();
        QImage picture = grey ? av::frameToGreyQImage(source, stored.width(), stored.height(), greyScaler, &reason)
                              : av::frameToQImage(source, stored.width(), stored.height(), &reason);
        if (picture.isNull())
            return false;
        if (!linear.isIdentity())
            picture = picture.transformed(linear, Qt::FastTransformation);
        ++delivered;
        // Multiplying the index by the step keeps rounding errors from adding up over a long
        // movie.
        return deliver(double(next++) * stepSeconds, picture);
    };
    for (;;) {
        const auto result = decoder->next(frame.get(), &reason);
        // Once a frame is held, a decoding error ends the loop just as the end of the file does,
        // and the pictures so far stand.
        if (result != av::StreamDecoder::Result::Frame) {
            if (result == av::StreamDecoder::Result::Error && delivered == 0 && !haveHeld)
                return fail(kOperationStopped, QStringLiteral("Cannot Decode: %1").arg(reason));
            break;
        }
        const int64_t pts = frame->best_effort_timestamp;
        const double seconds = pts == AV_NOPTS_VALUE ? 0 : double(pts - first) * av_q2d(timeBase);
        // Every sample time before this frame starts shows the frame held.
        while (haveHeld && seconds > double(next) * stepSeconds + 1e-6)
            if (!deliverHeld(held.get()))
                return true;
        // The new frame becomes the held one, and the old one is emptied to receive the next
        // decode.
        std::swap(held, frame);
        av_frame_unref(frame.get());
        haveHeld = true;
    }
    // The last frame stays on screen until the end: it shows at the sample times left before it.
    const CMTimeRange range = track->timeRange();
    const double end = CMTimeGetSeconds(CMTimeAdd(range.start, range.duration));
    // Delivers at least one picture, even from a very short track. With an end of 2.0 and a step
    // of 0.5 the last sample is 1.5; without a usable end, one picture is delivered and the loop
    // stops.
    while (haveHeld && (delivered == 0 || !(end > 0) || double(next) * stepSeconds < end - 1e-6))
        if (!deliverHeld(held.get()) || !(end > 0))
            break;
    if (delivered == 0)
        return fail(kOperationStopped, QStringLiteral("Cannot Decode: no picture"));
    return true;
}
