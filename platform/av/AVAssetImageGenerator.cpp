/*
 * Gets one still picture from a movie by decoding its first video track up to the wanted time. The
 * decoder is asked to seek near that time, then frames are read in order, holding the newest
 * candidate until its own time or a later frame settles the choice. That frame is scaled, turned
 * if asked, and returned. Each call opens its own decoder and keeps nothing for the next one.
 */
#include "AVAssetImageGenerator.h"

#include "FrameConversion.h"
#include "StreamDecoder.h"
#include "TimeConversion.h"

#include <QTransform>
#include <cmath>

namespace {

const QString kDomain = QStringLiteral("AVFoundationErrorDomain");
constexpr int64_t kOperationStopped = -11838;  // the platform's "cannot open / decode" family
constexpr int64_t kNoVideo = -11832;

} // namespace

AVAssetImageGenerator::AVAssetImageGenerator(AVAssetPtr asset)
    : m_asset(std::move(asset))
{
}

QImage AVAssetImageGenerator::copyCGImageAtTime(CMTime time, CMTime* actualTime, NSError* error) const
{
    // Every failure leaves through here, so a null image comes with a reason whenever the caller
    // passed an error to fill.
    auto fail = [error](int64_t code, const QString& text) {
        if (error)
            *error = NSError(kDomain, code, text);
        return QImage();
    };
    if (!m_asset)
        return fail(kOperationStopped, QStringLiteral("No asset"));
    if (!m_asset->isReadable())
        return fail(kOperationStopped, QStringLiteral("Cannot Open: %1").arg(m_asset->loadError()));
    const auto videos = m_asset->tracksWithMediaType(AVMediaTypeVideo);
    if (videos.empty())
        return fail(kNoVideo, QStringLiteral("Cannot Open: the movie has no video track"));
    const AVAssetTrackPtr& track = videos.front();

    QString reason;
    auto decoder = av::StreamDecoder::open(track->fileURL().path(), track->streamIndex(), 1, &reason);
    if (!decoder)
        return fail(kOperationStopped, QStringLiteral("Cannot Open: %1").arg(reason));

    const AVRational timeBase = decoder->stream()->time_base;
    const int64_t zero = av::timelineStart(decoder->format(), decoder->stream());
    // Times are compared on the file's own clock, so the movie's zero is added here and taken off
    // again for actualTime. With a time base of 1/90000, a zero of 9000 and a time of 2 s, target
    // is 189000. An invalid time means the movie's start.
    const int64_t target = (CMTIME_IS_VALID(time) ? av::fromCMTime(time, timeBase) : 0) + zero;
    const int64_t start = decoder->stream()->start_time != AV_NOPTS_VALUE ? decoder->stream()->start_time : 0;
    if (target > start)
        decoder->seek(target); // a failed seek just decodes from where the file starts

    av::FramePtr chosen = av::makeFrame();
    av::FramePtr frame = av::makeFrame();
    bool haveChosen = false;
    for (;;) {
        const auto result = decoder->next(frame.get(), &reason);
        // Damage after a picture was found still leaves that picture to show.
        if (result == av::StreamDecoder::Result::Error && !haveChosen)
            return fail(kOperationStopped, QStringLiteral("Cannot Decode: %1").arg(reason));
        if (result != av::StreamDecoder::Result::Frame)
            break;
        const int64_t pts = frame->best_effort_timestamp;
        // The first frame is taken whatever its time, which covers a target before it. With frames
        // at 0, 3000 and 6000 and a target of 4000, 3000 is held when 6000 ends the loop.
        if (haveChosen && pts != AV_NOPTS_VALUE && pts > target)
            break; // `chosen` is the frame on screen at `target`
        // The two frames trade places, and the old candidate's buffers are released before the
        // next read.
        std::swap(chosen, frame);
        av_frame_unref(frame.get());
        haveChosen = true;
        // An exact hit needs no look at the following frame.
        if (pts != AV_NOPTS_VALUE && pts >= target)
            break;
    }
    if (!haveChosen)
        return fail(kOperationStopped, QStringLiteral("Cannot Decode: no picture at that time"));

    QSize size(chosen->width, chosen->height);
    if (appliesPreferredTrackTransform) {
        const CGSize turned = CGSizeApplyAffineTransform({ double(size.width()), double(size.height()) }, track->preferredTransform());
        // A quarter turn can make a side negative, hence the absolute values.
        size = QSize(static_cast<int>(std::lround(std::fabs(turned.width))), static_cast<int>(std::lround(std::fabs(turned.height))));
    }
    const QSize target_size = av::scaledToFit(size, maximumSize);
    // Scale in the stored orientation, then turn.
    QSize stored = target_size;
    // For a 1920x1080 frame with a quarter turn, size is 1080x1920. Within 128x128 that fits as
    // 72x128, so the frame is scaled to 128x72 and the turn then gives 72x128. A half turn keeps
    // the sides and needs no swap.
    if (appliesPreferredTrackTransform && size != QSize(chosen->width, chosen->height))
        stored = target_size.transposed();
    QImage image = av::frameToQImage(chosen.get(), stored.width(), stored.height(), &reason);
    if (image.isNull())
        return fail(kOperationStopped, QStringLiteral("Cannot Decode: %1").arg(reason));
    if (appliesPreferredTrackTransform) {
        const CGAffineTransform t = track->preferredTransform();
        // The translation is left out: transformed() fits its result to the turned picture anyway.
        const QTransform linear(t.a, t.b, t.c, t.d, 0, 0);
        if (!linear.isIdentity())
            image = image.transformed(linear, Qt::SmoothTransformation);
    }
    if (actualTime)
        *actualTime = av::toCMTime(chosen->best_effort_timestamp != AV_NOPTS_VALUE ? chosen->best_effort_timestamp - zero : 0, timeBase);
    return image;
}
