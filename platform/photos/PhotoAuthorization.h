// The authorization state behind PHPhotoLibrary (internal to platform/photos). Thread: any.
#pragma once

#include <functional>

namespace PhotoAuthorization {

// Calls `then(granted)` once, on a library thread: at once when the status is known, after the
// access prompt when it is not determined yet.
void whenDecided(std::function<void(bool granted)> then);
// Forgets the status read at start (tests).
void reset();

} // namespace PhotoAuthorization
