// AVAssetImageGenerator: one picture of a movie at a given time (thumbnails).
//
//   AVAssetImageGenerator generator(asset);          // default settings
//   NSError error;
//   QImage frame = generator.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
//   if (frame.isNull()) Console::log("Error: " + error.localizedDescription());
//
// Default settings: the track's preferredTransform is not applied (the picture has the stored
// frame size) and there is no maximum size.
//
// Contract
// - The picture is the frame shown at `time` (the last frame starting at or before it; the
//   first frame when `time` lies before it; the last frame when it lies after the end).
// - A file without a video track, an unreadable or undecodable one, gives a null QImage and the
//   reason in `error` (domain "AVFoundationErrorDomain"); never a crash.
// - Decodes on the calling thread; any thread; one generator per thread at a time.
#pragma once

#include "AVAsset.h"
#include "platform/foundation/NSError.h"

#include <QImage>

class AVAssetImageGenerator {
public:
    explicit AVAssetImageGenerator(AVAssetPtr asset);
    static std::shared_ptr<AVAssetImageGenerator> assetImageGeneratorWithAsset(AVAssetPtr asset)
    {
        return std::make_shared<AVAssetImageGenerator>(std::move(asset));
    }

    // Turn the picture as the track's preferredTransform says (upright for viewing).
    bool appliesPreferredTrackTransform = false;
    // When a side is positive, the picture is scaled down (aspect kept) to fit within it.
    CGSize maximumSize { 0, 0 };

    // The frame at `time` as an image (QImage::Format_RGB32); a null QImage on failure with
    // `error` set. `actualTime`, when given, receives the time of the frame returned.
    QImage copyCGImageAtTime(CMTime time, CMTime* actualTime, NSError* error) const;

private:
    AVAssetPtr m_asset;
};
