// Playing a movie full screen from a video screen: a player for the file, a player view
// controller holding it, presented over the window; playback starts once it is on screen.
// Main thread only.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/photos/PHAsset.h"

class UIViewController;

namespace VideoPlayback {

// Presents a player for the movie file `movie` from `presenter`.
void presentPlayer(UIViewController& presenter, const NSURL& movie);

// Asks the library for the movie of `asset` again and, when it is a file, presents a player for
// it from `presenter` (held weakly; nothing happens when it is gone by then, or when the
// library has no movie).
void playLibraryVideo(UIViewController& presenter, const PHAssetPtr& asset);

} // namespace VideoPlayback
