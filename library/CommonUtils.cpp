/*
 * Supplies the helpers the picker screens share: constant images, a movie still, duration text, a
 * library picture and the permission dialogue. The picture helpers fall back to the placeholder
 * image when nothing can be decoded or delivered. The access request moves from the library's
 * answer to the main queue, where it either presents the alert or runs the caller's load action.
 */
#include "CommonUtils.h"

#include "platform/av/AVAssetImageGenerator.h"
#include "platform/av/CMTime.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/photos/PHImageManager.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"

namespace {

UIImagePtr onceImage(dispatch_once_t& flag, UIImagePtr& slot, const char* name)
{
    // The captured slot is a static of the calling function, so the reference stays valid. Callers
    // that arrive during the load wait for it, so the return below reads a finished slot. A failed
    // load is kept as null and is not tried again.
    dispatch_once(flag, [&slot, name] { slot = UIImage::imageNamed(QString::fromLatin1(name)); });
    return slot;
}

} // namespace

UIImagePtr placeholderImage()
{
    // Each image needs its own flag: with a shared one, the first image loaded would leave the
    // other slots null.
    static dispatch_once_t once;
    static UIImagePtr image;
    return onceImage(once, image, "placeholderImage");
}

UIImagePtr selectImage()
{
    static dispatch_once_t once;
    static UIImagePtr image;
    return onceImage(once, image, "select");
}

UIImagePtr unselectImage()
{
    static dispatch_once_t once;
    static UIImagePtr image;
    return onceImage(once, image, "unselect");
}

UIImagePtr CommonUtils::videoThumbnail(const AVAssetPtr& asset)
{
    AVAssetImageGenerator generator(asset);
    NSError error;
    const QImage frame = generator.copyCGImageAtTime(CMTimeMake(1, 60), nullptr, &error);
    // A null frame is the sign of failure, so the error is read only after this test.
    if (!frame.isNull())
        return UIImage::imageWithQImage(frame);
    Console::log(QStringLiteral("Error: ") + error.localizedDescription());
    return placeholderImage();
}

QString CommonUtils::durationText(std::int64_t seconds)
{
    // Division truncates at each step: 3725 seconds gives 1 hour, 62 % 60 = 2 minutes and 5
    // seconds, hence "01:02:05", while 3599 has no hours and gives "59:59".
    const long long hours = seconds / 3600;
    const long long minutes = (seconds / 60) % 60;
    const long long secs = seconds % 60;
    if (hours != 0)
        return QString::asprintf("%.2lld:%.2lld:%.2lld", hours, minutes, secs);
    return QString::asprintf("%.2lld:%.2lld", minutes, secs);
}

UIImagePtr CommonUtils::assetImage(const PHAssetPtr& asset, double width, double height)
{
    // Set before the request, so a null picture leaves the placeholder in place.
    UIImagePtr result = placeholderImage();
    auto options = std::make_shared<PHImageRequestOptions>();
    // The handler writes to a local by reference, so the request has to finish before this
    // function returns.
    options->setSynchronous(true);
    PHImageManager::defaultManager()->requestImageForAssetTargetSizeContentModeOptionsResultHandler(
        asset, QSizeF(width, height), PHImageContentModeAspectFit, options,
        [&result](UIImagePtr image, const QVariantMap&) {
            if (image)
                result = std::move(image);
        });
    return result;
}

PermissionDeniedTexts permissionDeniedTexts(PermissionWording wording)
{
    if (wording == PermissionWording::Videos)
        return { QStringLiteral("Can not access Videos!"),
                 QStringLiteral("You have not given permission for access Videos. \nGoto settings and give permission to access Videos.") };
    return { QStringLiteral("Can not access Photos!"),
             QStringLiteral("You have not given permission for access Photos. \nGoto settings and give permission to access Photos.") };
}

void showPermissionDeniedAlert(UIViewController* presenter, PermissionWording wording)
{
    if (!presenter)
        return;
    // The wording selects title and message together, so the two cannot name different media.
    const PermissionDeniedTexts texts = permissionDeniedTexts(wording);
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(texts.title, texts.message, UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(QStringLiteral("Cancel"), UIAlertActionStyleDefault));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(QStringLiteral("Setting"), UIAlertActionStyleDefault, [](UIAlertAction&) {
        if (const auto url = NSURL::URLWithString(UIApplicationOpenSettingsURLString))
            UIApplication::sharedApplication().openURL(*url, {}, {});
    }));
    presenter->presentViewController(alert, true);
}

void requestLibraryAccess(std::weak_ptr<UIViewController> screen, PermissionWording wording, std::function<void()> loadAction)
{
    // The handler owns its captures, because the answer may come after this function has returned.
    PHPhotoLibrary::requestAuthorization([screen = std::move(screen), wording, loadAction = std::move(loadAction)](PHAuthorizationStatus status) {
        switch (status) {
        case PHAuthorizationStatusRestricted:
        case PHAuthorizationStatusDenied:
            // Nothing here waits for the alert, so the block copies what it needs. The weak
            // pointer is locked on the main queue, just before presenting.
            dispatch_async(dispatch_get_main_queue(), [screen, wording] {
                if (auto presenter = screen.lock())
                    showPermissionDeniedAlert(presenter.get(), wording);
            });
            break;
        case PHAuthorizationStatusAuthorized:
            // Capturing by reference works only because this call blocks until the block ends. The
            // main thread must therefore not be waiting for this library thread, or neither could
            // continue.
            dispatch_sync(dispatch_get_main_queue(), [&screen, &loadAction] {
                // The screen is released on the main thread only, so it cannot go away while
                // the load action runs.
                if (!screen.expired() && loadAction)
                    loadAction();
            });
            break;
        default:
            break;
        }
    });
}
