/*
 * Decides from a file name whether it may be a photo or movie, then reads the facts the index
 * stores. Photos go through the image decoder and movies through AVURLAsset, and both fill the
 * same MediaFacts with the size as displayed. The name is only a first filter: a probe can still
 * reject the file, returning nullopt and a reason.
 */
#include "MediaProbe.h"

#include "platform/av/AVAsset.h"
#include "platform/graphics/ImageIO.h"

#include <cmath>

MediaKind mediaKindForFileName(const QString& fileName)
{
    // The text after the last dot counts, in either case: "trip.1.JPG" is a photo. A name without
    // a dot, or ending in one, is neither kind.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return MediaKind::None;
    const QString ext = fileName.mid(dot + 1).toLower();
    static const QStringList photos = {"jpg", "jpeg", "jpe", "jfif", "png", "webp", "heic", "heif", "hif", "avif"};
    // Containers FFmpeg opens: phone and camera files, camcorder transport streams, DVD and
    // MPEG program streams, Ogg, Windows Media, Flash. Whether one holds a picture is decided
    // by its probe: audio-only files (an .ogg of music) are left out there.
    static const QStringList movies = {"mp4", "mov", "m4v", "avi", "mkv", "3gp", "3g2", "webm", "mpg", "mpeg", "m1v", "m2v",
                                       "mpe", "vob", "ts", "mts", "m2ts", "m2t", "ogv", "ogg", "ogm", "wmv", "asf", "flv",
                                       "f4v", "dv", "mxf", "divx", "nut"};
    if (photos.contains(ext))
        return MediaKind::Photo;
    if (movies.contains(ext))
        return MediaKind::Movie;
    return MediaKind::None;
}

std::optional<MediaFacts> probeMediaFile(const QString& path, MediaKind kind, QString* error)
{
    switch (kind) {
    case MediaKind::Photo:
        return probePhotoFile(path, error);
    case MediaKind::Movie:
        return probeMovieFile(path, error);
    case MediaKind::None:
        break;
    }
    if (error)
        *error = QStringLiteral("not a photo or movie file");
    return std::nullopt;
}

namespace {

std::optional<std::int64_t> msOf(const QDateTime& date)
{
    // An invalid date becomes nullopt rather than a number, so that callers using value_or fall
    // back to the file's modification time.
    if (!date.isValid())
        return std::nullopt;
    return date.toMSecsSinceEpoch();
}

} // namespace

std::optional<MediaFacts> probePhotoFile(const QString& path, QString* error)
{
    const ImageDecoding::Info info = ImageDecoding::probeFile(path, error);
    if (!info.isValid())
        return std::nullopt;
    MediaFacts facts;
    facts.mediaType = PHAssetMediaTypeImage;
    // The size after the orientation is applied. The orientation is stored beside it, so it must
    // not be applied to these dimensions a second time.
    const QSize upright = info.uprightSize();
    facts.pixelWidth = upright.width();
    facts.pixelHeight = upright.height();
    facts.orientation = info.orientation;
    facts.creationMs = msOf(info.captureDate);
    return facts;
}

std::optional<MediaFacts> probeMovieFile(const QString& path, QString* error)
{
    const AVURLAssetPtr asset = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(path));
    if (!asset->isReadable()) {
        if (error)
            *error = asset->loadError();
        return std::nullopt;
    }
    const auto videoTracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    // This is where audio-only files with a movie extension are turned away.
    if (videoTracks.empty()) {
        if (error)
            *error = QStringLiteral("the movie has no video track");
        return std::nullopt;
    }
    const AVAssetTrackPtr& track = videoTracks.front();
    // A rotation in the track's transform can swap the sides and make them negative: 1920x1080
    // turned by 90 degrees gives -1080 by 1920, which the absolute values below turn into
    // 1080x1920.
    const CGSize shown = CGSizeApplyAffineTransform(track->naturalSize(), track->preferredTransform());
    MediaFacts facts;
    facts.mediaType = PHAssetMediaTypeVideo;
    facts.pixelWidth = int(std::lround(std::fabs(shown.width)));
    facts.pixelHeight = int(std::lround(std::fabs(shown.height)));
    if (facts.pixelWidth <= 0 || facts.pixelHeight <= 0) {
        if (error)
            *error = QStringLiteral("the movie's video track has no frame size");
        return std::nullopt;
    }
    const double seconds = CMTimeGetSeconds(asset->duration());
    // An indefinite or invalid duration is not finite and is stored as 0, as is a negative one;
    // the movie is still accepted.
    facts.duration = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    if (const auto created = asset->creationDate())
        facts.creationMs = msOf(*created);
    return facts;
}
