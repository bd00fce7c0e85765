// CommonUtils: the small pieces several screens share.
//
// - CommonUtils::videoThumbnail(asset): the movie's frame at 1/60 s (stored frame size, the
//   track's rotation not applied), else placeholderImage() with the reason on the console.
//   Decodes on the calling thread; any thread.
// - CommonUtils::durationText(seconds): "mm:ss", or "hh:mm:ss" from one hour on (each field at
//   least two digits; hours not limited). Callers pass whole seconds, the fraction dropped.
//   Any thread.
// - CommonUtils::assetImage(asset, width, height): the library's picture of the item, fitted
//   inside width x height pixels, asked synchronously (the calling thread waits), else
//   placeholderImage(). Any thread; the grids call it on the main thread while configuring
//   cells.
// - placeholderImage(), selectImage(), unselectImage(): the resource images "placeholderImage",
//   "select" and "unselect", each loaded once, whichever thread asks first, and kept for the
//   life of the process; null when the resource is missing.
// - requestLibraryAccess(screen, wording, loadAction): asks the photo library for access. The
//   answer arrives on a library thread. Restricted or denied: the permission-denied alert is
//   queued on the main queue for `screen`. Authorized: `loadAction` runs on the main queue and
//   the library thread waits until it has finished. Any other answer: nothing. When the screen
//   is gone by the time the answer comes, nothing is shown or loaded. Call from any thread;
//   `screen` is held weakly.
// - showPermissionDeniedAlert(presenter, wording): presents the alert "Can not access Photos!"
//   (or "… Videos!") with "Cancel" (closes it) and "Setting" (opens the application's settings
//   page). Main thread.
#pragma once

#include "platform/av/AVAsset.h"
#include "platform/graphics/UIImage.h"
#include "platform/photos/PHAsset.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class UIViewController;

class CommonUtils {
public:
    CommonUtils() = default;

    static UIImagePtr videoThumbnail(const AVAssetPtr& asset);
    static QString durationText(std::int64_t seconds);
    static UIImagePtr assetImage(const PHAssetPtr& asset, double width, double height);
};

// The image constants (created on first use, thread-safe).
UIImagePtr placeholderImage();
UIImagePtr selectImage();
UIImagePtr unselectImage();

// Which words the permission-denied alert uses.
enum class PermissionWording { Photos, Videos };

struct PermissionDeniedTexts {
    QString title;
    QString message;
};
PermissionDeniedTexts permissionDeniedTexts(PermissionWording wording);

void showPermissionDeniedAlert(UIViewController* presenter, PermissionWording wording);
void requestLibraryAccess(std::weak_ptr<UIViewController> screen, PermissionWording wording, std::function<void()> loadAction);
