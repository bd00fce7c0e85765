// What the two video result screens do with the finished file besides playing it: share it and
// save it to the photo library. Main thread only.
#pragma once

#include "platform/foundation/NSURL.h"

#include <QString>

class UIViewController;

namespace VideoResultActions {

// The overlay texts of a save.
inline const QString kSavingText = QStringLiteral("Saving Video...");
inline const QString kSavedText = QStringLiteral("Video saved to photo library");
inline const QString kSaveFailedText = QStringLiteral("Video could not be saved");

// Opens the share sheet from `presenter` with one item, the file URL `movie`; as a popover it
// is anchored to the presenter's view at (0, 0, view width, 300).
void shareMovie(UIViewController& presenter, const NSURL& movie);

// Shows "Saving Video..." and asks the photo library to add a new video made from `movie`.
// Success shows "Video saved to photo library"; failure writes "Error: <reason>" to the console
// and shows the error "Video could not be saved", so the status never stays up.
void saveMovieToLibrary(const NSURL& movie);

} // namespace VideoResultActions
