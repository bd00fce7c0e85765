// AVAssetFrameSampler: the pictures of a movie at a fixed time step, read in one pass (for
// fingerprints of a video's whole length).
//
//   AVAssetFrameSampler sampler(asset);
//   sampler.step = 0.5;
//   sampler.maximumSize = {128, 128};
//   NSError error;
//   bool read = sampler.sample([](double seconds, const QImage& picture) { ...; return true; }, &error);
//
// Contract
// - The movie's first video track is decoded once from its start. For each time t = 0, step,
//   2·step, … before the track's end (at least one), `deliver` gets the frame on screen at t (the last one starting at
//   or before it), upright (the track's preferredTransform applied) and scaled down, aspect
//   kept, to fit maximumSize. Times are those of the movie's timeline (a container whose clock
//   starts elsewhere is read as starting at 0).
// - Returning false from `deliver` stops the pass (sample() then returns true).
// - For speed, frames no other frame refers to are not decoded and the loop filter is skipped:
//   a picture may come from up to a few frames earlier and be slightly blockier than the one
//   played. Fingerprints do not mind; thumbnails should use AVAssetImageGenerator.
// - False with `error` set when the file cannot be opened, has no video track, or gives no
//   picture at all; damage after the first picture ends the pass early but returns true.
// - Decodes on the calling thread; any thread.
#pragma once

#include "AVAsset.h"
#include "platform/foundation/NSError.h"

#include <QImage>

#include <functional>

class AVAssetFrameSampler {
public:
    explicit AVAssetFrameSampler(AVAssetPtr asset);

    double step = 0.5;               // seconds, > 0
    CGSize maximumSize {128, 128};   // each positive side bounds the picture
    // Brightness only: pictures in Format_Grayscale8 (full-range luma, each pixel the average of
    // the pixels it covers), made at a fraction of the cost of colour ones.
    bool grey = false;

    bool sample(const std::function<bool(double seconds, const QImage& picture)>& deliver, NSError* error) const;

private:
    AVAssetPtr m_asset;
};
