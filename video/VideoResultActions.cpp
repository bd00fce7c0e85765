/*
 * Hands a finished movie to the share sheet or to the photo library. Saving is asynchronous: the
 * status overlay goes up first, the library then runs the change block, and its completion
 * replaces the status with success or failure.
 */
#include "VideoResultActions.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/UIActivityViewController.h"

namespace VideoResultActions {

void shareMovie(UIViewController& presenter, const NSURL& movie)
{
    auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities({movie});
    // A popover needs a place to point at, so the anchor must be set before presenting. Without a
    // popover controller there is nothing to anchor.
    if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
        popover->sourceView = presenter.view();
        popover->sourceRect = QRectF(0, 0, presenter.view()->width(), 300);
    }
    presenter.presentViewController(sheet, true);
}

void saveMovieToLibrary(const NSURL& movie)
{
    ProgressHUD::showWithStatus(kSavingText);
    PHPhotoLibrary::sharedPhotoLibrary()->performChangesCompletionHandler(
        [movie] { PHAssetChangeRequest::creationRequestForAssetFromVideoAtFileURL(movie); },
        [](bool success, const QString& error) {
            if (!success)
                Console::log(QStringLiteral("Error: ") + error);
            // The overlay is only touched on the main queue, while the console line above is
            // written directly in the handler.
            dispatch_async(dispatch_get_main_queue(), [success] {
                if (success)
                    ProgressHUD::showSuccessWithStatus(kSavedText);
                else
                    ProgressHUD::showErrorWithStatus(kSaveFailedText);
            });
        });
}

} // namespace VideoResultActions
