/*
 * Opens a movie once, copies what its stream headers say into immutable tracks, and closes it
 * again when the constructor ends. Both assetWithURL functions lead to the AVAsset constructor,
 * which does all the reading: it opens the container, describes each probed stream with the
 * helpers above it, and then settles the duration and creation date. On failure it returns early,
 * leaving the defaults of an unreadable asset and the reason.
 */
#include "AVAsset.h"

#include "StreamDecoder.h"
#include "TimeConversion.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>

namespace {

CGAffineTransform transformOf(const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit values, so shorter side data is ignored and the "rotate" tag is
    // tried.
    if (data && size >= 9 * sizeof(int32_t)) {
        const auto* m = reinterpret_cast<const int32_t*>(data);
        // Row-major 3 × 3 [a b u; c d v; x y w], 16.16 fixed point for a, b, c, d, x, y.
        auto fixed = [](int32_t v) { return v / 65536.0; };
        // Indices 2, 5 and 8 are the u, v, w column, which an affine transform has no place for. A
        // stored 65536 becomes 1.0.
        return { fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), fixed(m[6]), fixed(m[7]) };
    }
    // Some containers only carry a "rotate" tag (clockwise degrees).
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        const double w = stream->codecpar->width, h = stream->codecpar->height;
        // Brings any whole number of degrees into 0 to 359: -90 becomes 270 and 450 becomes 90.
        // Text that is not a number reads as 0 and gives the identity.
        switch (((atoi(tag->value) % 360) + 360) % 360) {
        // The offsets bring the turned picture back to the origin's positive side. For 1920 × 1080
        // at 90 degrees, (x, y) goes to (1080 - y, x), which fills 1080 × 1920.
        case 90: return { 0, 1, -1, 0, h, 0 };
        case 180: return { -1, 0, 0, -1, w, h };
        case 270: return { 0, -1, 1, 0, 0, w };
        default: break;
        }
    }
    return CGAffineTransformIdentity;
}

AVMediaKind mediaTypeOf(const AVStream* stream)
{
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        // Cover art inside an audio file is a picture, not a video track.
        return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ? AVMediaKind::Other : AVMediaKind::Video;
    case AVMEDIA_TYPE_AUDIO: return AVMediaKind::Audio;
    default: return AVMediaKind::Other;
    }
}

// Uses the average rate, or FFmpeg's estimated base rate when the average is missing; 30000/1001
// gives about 29.97.
float frameRateOf(const AVStream* stream)
{
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
}

} // namespace

AVAssetTrack::AVAssetTrack(Fields f)
    : m_url(std::move(f.url))
    , m_streamIndex(f.streamIndex)
    , m_mediaType(f.mediaType)
    , m_naturalSize(f.naturalSize)
    , m_preferredTransform(f.preferredTransform)
    , m_nominalFrameRate(f.nominalFrameRate)
    , m_timeRange(f.timeRange)
    , m_naturalTimeScale(f.naturalTimeScale)
{
}

AVAsset::AVAsset(const NSURL& url)
{
    if (!url.isFileURL()) {
        m_loadError = QStringLiteral("Not a file URL: %1").arg(url.absoluteString());
        return;
    }
    QString error;
    av::InputFormatContextPtr format = av::openInput(url.path(), &error);
    if (!format) {
        m_loadError = error;
        return;
    }
    m_readable = true;

    constexpr AVRational kMicroseconds { 1, 1000000 };
    int64_t durationUs = format->duration != AV_NOPTS_VALUE ? format->duration : 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->discard == AVDISCARD_ALL)
            continue; // not probed (see av::openInput): not one of the asset's tracks
        AVAssetTrack::Fields fields;
        fields.url = url;
        // The index in the file, not in m_tracks: with skipped streams between them, tracks at 0
        // and 2 have track IDs 1 and 3.
        fields.streamIndex = static_cast<int>(i);
        fields.mediaType = mediaTypeOf(stream);
        if (fields.mediaType == AVMediaKind::Video) {
            fields.naturalSize = { static_cast<double>(stream->codecpar->width), static_cast<double>(stream->codecpar->height) };
            fields.preferredTransform = transformOf(stream);
            fields.nominalFrameRate = frameRateOf(stream);
        }
        // Both values are in the stream's own time base. Subtracting the timeline's start makes
        // the time ranges of all tracks share one zero.
        const int64_t start = (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0) - av::timelineStart(format.get(), stream);
        const int64_t length = stream->duration != AV_NOPTS_VALUE ? stream->duration : 0;
        // Only a time base of the form 1/n can be given as units per second; otherwise the default
        // of 600 stays.
        if (stream->time_base.num == 1 && stream->time_base.den > 0)
            fields.naturalTimeScale = stream->time_base.den;
        fields.timeRange = CMTimeRangeMake(av::toCMTime(start, stream->time_base), av::toCMTime(length, stream->time_base));
        // A track that ends after the container's stated duration extends it. Start 3000 and
        // length 90000 at 1/90000 end at 1033333 microseconds, which replaces a stated 1000000.
        if (length > 0)
            durationUs = std::max(durationUs, av_rescale_q(start + length, stream->time_base, kMicroseconds));
        m_tracks.push_back(std::make_shared<const AVAssetTrack>(std::move(fields)));
    }
    m_duration = CMTimeMake(std::max<int64_t>(durationUs, 0), 1000000);

    if (const AVDictionaryEntry* tag = av_dict_get(format->metadata, "creation_time", nullptr, 0)) {
        // Tries the form with fractions of a second first, then the one without.
        QDateTime date = QDateTime::fromString(QString::fromUtf8(tag->value), Qt::ISODateWithMs);
        if (!date.isValid())
            date = QDateTime::fromString(QString::fromUtf8(tag->value), Qt::ISODate);
        // Files written without a date carry the container's epoch (1904); that is no date.
        if (date.isValid() && date.date().year() >= 1970)
            m_creationDate = date;
    }
}

AVAssetPtr AVAsset::assetWithURL(const NSURL& url) { return AVURLAsset::assetWithURL(url); }

// Keeps the file's order, so the front of the result is the first track of that kind.
std::vector<AVAssetTrackPtr> AVAsset::tracksWithMediaType(AVMediaKind type) const
{
    std::vector<AVAssetTrackPtr> result;
    std::copy_if(m_tracks.begin(), m_tracks.end(), std::back_inserter(result),
                 [type](const AVAssetTrackPtr& t) { return t->mediaType() == type; });
    return result;
}

AVURLAsset::AVURLAsset(const NSURL& url)
    : AVAsset(url)
    , m_url(url)
{
}

std::shared_ptr<const AVURLAsset> AVURLAsset::assetWithURL(const NSURL& url)
{
    return std::make_shared<const AVURLAsset>(url);
}
