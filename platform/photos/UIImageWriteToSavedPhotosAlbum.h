// UIImageWriteToSavedPhotosAlbum: saves an image as a new photo of the library.
//
// The photo is a file in the library's Tessarin/ folder, named IMG_<date>_<time>.jpg or .png
// (with _2, _3, ... when taken; never over another file), saved as it is seen: an image made
// from JPEG data as those very bytes; an image with any pixel that is not fully opaque as PNG,
// which keeps the transparency (JPEG would composite it over black); any other image as JPEG
// at quality 0.95. The new photo's creation date is
// the time of saving, so it comes first in a newest-first fetch.
//
// Saves run one after another on the library's change queue, in the order asked. When access
// to the library has not been decided yet the access prompt comes first; without access the save
// fails. `completion` (the target/selector image:didFinishSavingWithError:contextInfo: of the
// phone) is called once after each save, on a library thread, with the image and an empty error,
// or the reason it failed. It may be empty.
//
// Thread: any.
#pragma once

#include "platform/graphics/UIImage.h"

#include <QString>
#include <functional>

using UIImageSaveCompletion = std::function<void(const UIImagePtr& image, const QString& error)>;

void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, UIImageSaveCompletion completion = {});
