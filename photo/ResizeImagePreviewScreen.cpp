/*
 * Shows one resized photo and offers to save it, share it or return home. viewDidLoad reads
 * croppedImage once, so the image has to be set, and not null, before the view loads; save and
 * share read it again at each press. A save hands the library a callback, which moves to the main
 * queue and ends in one of two alerts.
 */
#include "ResizeImagePreviewScreen.h"

#include "ui_ResizeImagePreviewScreen.h"

#include "app/HomeScreen.h"
#include "photo/PhotoAlerts.h"
#include "photo/PhotoSizeTexts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/photos/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(ResizeImagePreviewScreen)

void ResizeImagePreviewScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    if (ivImage)
        ivImage->setImage(croppedImage);
    if (lblImageSize)
        lblImageSize->setText(sizeText(croppedImage->size()));
}

void ResizeImagePreviewScreen::btnSave()
{
    // Held weakly so that a pending save does not keep a closed screen alive.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    UIImageWriteToSavedPhotosAlbum(croppedImage, [weakSelf](const UIImagePtr& image, const QString& error) {
        dispatch_async(dispatch_get_main_queue(), [weakSelf, image, error] {
            if (auto self = std::dynamic_pointer_cast<ResizeImagePreviewScreen>(weakSelf.lock()))
                self->imageDidFinishSavingWithErrorContextInfo(image, error);
        });
    });
}

void ResizeImagePreviewScreen::imageDidFinishSavingWithErrorContextInfo(const UIImagePtr&, const QString& error)
{
    if (error.isEmpty()) {
        presentAlert(*this, QStringLiteral("Success"), QStringLiteral("Images successfully saved to photo library"));
        return;
    }
    Console::log(QStringLiteral("Error: ") + error);
    presentAlert(*this, QStringLiteral("Failed"), QStringLiteral("The image could not be saved to photo library"));
}

void ResizeImagePreviewScreen::btnShare()
{
    auto sheet = UIActivityViewController::initWithActivityItemsApplicationActivities({croppedImage});
    // A sheet shown as a popover needs an anchor: here a strip across the view's full width, 300
    // points high.
    if (UIPopoverPresentationController* popover = sheet->popoverPresentationController()) {
        popover->sourceView = view();
        popover->sourceRect = QRectF(0, 0, view()->frame().width(), 300);
    }
    presentViewController(sheet, true);
}

void ResizeImagePreviewScreen::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
