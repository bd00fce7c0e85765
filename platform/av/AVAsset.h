// Movie assets and their tracks, read from a movie file with FFmpeg.
//
//   auto asset = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(path));
//   asset->duration();                                  // CMTime
//   auto videos = asset->tracksWithMediaType(AVMediaTypeVideo);
//   videos[0]->naturalSize();                           // stored frame size (before rotation)
//   CGSizeApplyAffineTransform(videos[0]->naturalSize(), videos[0]->preferredTransform());
//
// Contract
// - assetWithURL never fails: a file that cannot be read (missing, empty, not a movie,
//   truncated before its index) gives an asset with no tracks, duration zero, readable() false
//   and the reason in loadError(). Nothing here throws or crashes on bad input.
// - The file is probed once, when the asset is made (container and stream headers, a few
//   packets); the asset keeps no file open afterwards. Readers and image generators open the
//   file again on their own.
// - The asset's tracks are the file's first video track (cover art is not one) and its first
//   audio track: only these are probed, so that a file holding hundreds of streams costs no
//   more than one with two (av::openInput).
// - Assets and tracks are immutable after creation: use them from any thread. Ownership:
//   shared (AVAssetPtr, AVAssetTrackPtr); a track does not keep its asset alive.
#pragma once

#include "CGGeometry.h"
#include "CMTime.h"
#include "platform/foundation/NSURL.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The kind of a track. (FFmpeg owns the C name AVMediaType, hence AVMediaKind; the
// constants keep their platform names.)
enum class AVMediaKind { Video, Audio, Other };
inline constexpr AVMediaKind AVMediaTypeVideo = AVMediaKind::Video;
inline constexpr AVMediaKind AVMediaTypeAudio = AVMediaKind::Audio;

class AVAssetTrack;
using AVAssetTrackPtr = std::shared_ptr<const AVAssetTrack>;

class AVAssetTrack {
public:
    // 1-based, in the order the file stores its streams.
    int trackID() const { return m_streamIndex + 1; }
    AVMediaKind mediaType() const { return m_mediaType; }
    // Video: width and height of the stored frames, before preferredTransform. Audio: 0 × 0.
    CGSize naturalSize() const { return m_naturalSize; }
    // The display transform of the track's matrix (identity when the file has none). A portrait
    // recording stored sideways has a quarter turn here, e.g. a = 0, b = 1, c = −1, d = 0.
    CGAffineTransform preferredTransform() const { return m_preferredTransform; }
    // Frames per second as the file declares it (average); 0 when unknown or for audio.
    float nominalFrameRate() const { return m_nominalFrameRate; }
    CMTimeRange timeRange() const { return m_timeRange; }
    // The units per second of the track's time stamps (e.g. 600, 15360, 90000).
    std::int32_t naturalTimeScale() const { return m_naturalTimeScale; }

    // For the readers of this folder: where the track's samples live.
    const NSURL& fileURL() const { return m_url; }
    int streamIndex() const { return m_streamIndex; }

    struct Fields {
        NSURL url;
        int streamIndex = 0;
        AVMediaKind mediaType = AVMediaKind::Other;
        CGSize naturalSize;
        CGAffineTransform preferredTransform;
        float nominalFrameRate = 0;
        CMTimeRange timeRange;
        std::int32_t naturalTimeScale = 600;
    };
    explicit AVAssetTrack(Fields fields);

private:
    NSURL m_url;
    int m_streamIndex;
    AVMediaKind m_mediaType;
    CGSize m_naturalSize;
    CGAffineTransform m_preferredTransform;
    float m_nominalFrameRate;
    CMTimeRange m_timeRange;
    std::int32_t m_naturalTimeScale;
};

class AVAsset;
using AVAssetPtr = std::shared_ptr<const AVAsset>;

class AVAsset {
public:
    virtual ~AVAsset() = default;
    // An asset for a file URL (an AVURLAsset).
    static AVAssetPtr assetWithURL(const NSURL& url);

    // The longest of the container's and the tracks' durations; kCMTimeZero when unreadable.
    CMTime duration() const { return m_duration; }
    const std::vector<AVAssetTrackPtr>& tracks() const { return m_tracks; }
    std::vector<AVAssetTrackPtr> tracksWithMediaType(AVMediaKind type) const;
    // The movie's creation time from its metadata ("creation_time"), when it has one.
    std::optional<QDateTime> creationDate() const { return m_creationDate; }
    // False when the file could not be opened as a movie; loadError() says why.
    bool isReadable() const { return m_readable; }
    QString loadError() const { return m_loadError; }

protected:
    explicit AVAsset(const NSURL& url);

private:
    CMTime m_duration = kCMTimeZero;
    std::vector<AVAssetTrackPtr> m_tracks;
    std::optional<QDateTime> m_creationDate;
    bool m_readable = false;
    QString m_loadError;
};

// A file-based asset: the one kind this platform makes.
class AVURLAsset final : public AVAsset {
public:
    static std::shared_ptr<const AVURLAsset> assetWithURL(const NSURL& url);
    const NSURL& URL() const { return m_url; }

    explicit AVURLAsset(const NSURL& url);

private:
    NSURL m_url;
};
using AVURLAssetPtr = std::shared_ptr<const AVURLAsset>;
