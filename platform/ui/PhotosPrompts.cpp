/*
 * Connects the photo library to the window in two independent ways. presentPrompt turns a request
 * into an alert whose two buttons feed the answer callback, and photosAccessChoice describes a
 * setting through callbacks that read and write the library's status. install() registers both and
 * keeps no state of its own.
 */
#include "PhotosPrompts.h"

#include "UIAlertController.h"
#include "UIApplication.h"
#include "UIWindow.h"

#include "platform/foundation/Console.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PlatformPrompts.h"

namespace {

void presentPrompt(const PromptRequest& request, PlatformPrompts::Answer answer)
{
    UIWindow* window = UIApplication::sharedApplication().keyWindow();
    UIViewControllerPtr root = window ? window->rootViewController() : nullptr;
    // This path answers before the function returns, and must return itself: the code below
    // dereferences root.
    if (!root) {
        Console::log(QStringLiteral("Photo library: no window to ask \"%1\"; declined").arg(request.title));
        answer(false);
        return;
    }
    auto alert = UIAlertController::alertControllerWithTitleMessagePreferredStyle(request.title, request.message, UIAlertControllerStyleAlert);
    // Each handler holds its own copy of the answer callback, so it stays valid after
    // presentPrompt has returned.
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(request.declineTitle, UIAlertActionStyleCancel, [answer](UIAlertAction&) { answer(false); }));
    alert->addAction(UIAlertAction::actionWithTitleStyleHandler(request.acceptTitle,
        request.kind == PromptRequest::Kind::DeleteAssets ? UIAlertActionStyleDestructive : UIAlertActionStyleDefault,
        [answer](UIAlertAction&) { answer(true); }));
    // Presenting from the root puts the alert above everything the window shows now.
    root->presentViewController(alert, true);
}

AppSettingsChoice photosAccessChoice()
{
    AppSettingsChoice choice;
    choice.key = QStringLiteral("photosAccess");
    choice.title = QStringLiteral("Photos");
    choice.footer = QStringLiteral("Allow Tessarin to show, save and delete the photos and videos of your library.");
    choice.options = {
        { PHAuthorizationStatusName(PHAuthorizationStatusAuthorized), QStringLiteral("Allow") },
        { PHAuthorizationStatusName(PHAuthorizationStatusDenied), QStringLiteral("Don't Allow") },
    };
    // Reads the status on each call, and yields the same kind of name as the option values above.
    choice.current = [] { return PHAuthorizationStatusName(PHPhotoLibrary::authorizationStatus()); };
    choice.choose = [](const QString& value) {
        PHAuthorizationStatus status;
        // A name that does not convert changes nothing; status has no value until the conversion
        // succeeds.
        if (PHAuthorizationStatusFromName(value, &status))
            PHPhotoLibrary::setAuthorizationStatus(status);
    };
    return choice;
}

} // namespace

namespace PhotosPrompts {

void install()
{
    PlatformPrompts::setPresenter(presentPrompt);
    UIApplication::addSettingsChoice(photosAccessChoice());
}

} // namespace PhotosPrompts
