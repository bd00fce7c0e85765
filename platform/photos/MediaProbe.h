// MediaProbe: what the index needs to know about one media file, read from its headers
// (internal to platform/photos). Thread: any.
#pragma once

#include "PhotosTypes.h"

#include <QString>
#include <cstdint>
#include <optional>

enum class MediaKind { None, Photo, Movie };

// By file name: JPEG, PNG, WebP, HEIC/HEIF, AVIF photos; movies in the containers FFmpeg reads (MP4,
// MOV, AVI, MKV, WebM, MPEG program and transport streams, VOB, Ogg, WMV/ASF, FLV, DV, MXF, ...).
// A movie file is indexed only when its probe finds a video stream.
MediaKind mediaKindForFileName(const QString& fileName);

struct MediaFacts {
    PHAssetMediaType mediaType = PHAssetMediaTypeUnknown;
    int pixelWidth = 0;       // upright
    int pixelHeight = 0;
    int orientation = 1;      // EXIF orientation of photos
    double duration = 0;      // seconds, movies
    std::optional<std::int64_t> creationMs;   // capture date / movie creation time when known
};

// Reads the file's headers. nullopt with the reason in `error` when it is not a readable
// photo or movie (empty, damaged header, wrong content, a movie without video, ...).
std::optional<MediaFacts> probeMediaFile(const QString& path, MediaKind kind, QString* error);

// The parts, for tests and the video side.
std::optional<MediaFacts> probePhotoFile(const QString& path, QString* error);
std::optional<MediaFacts> probeMovieFile(const QString& path, QString* error);
