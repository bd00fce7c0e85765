/*
 * Takes a width and a height typed for a photo, draws the photo at that size and passes the result
 * to the preview screen. Each edit goes through the text field hook, which turns away non-digits
 * and, while the ratio is kept, fills in the other field. btnResize makes a checked target from
 * both texts, draws on a global queue and returns to the main queue, where it stores croppedImage
 * and starts the segue; prepareForSegue then hands the image on. The drawing works on captured
 * values, so the screen's own members are touched on the main queue only.
 */
#include "ResizeImageScreen.h"

#include "ui_ResizeImageScreen.h"

#include "photo/PhotoAlerts.h"
#include "photo/PhotoSizeTexts.h"
#include "photo/ResizeArithmetic.h"
#include "photo/ResizeImagePreviewScreen.h"
#include "platform/foundation/Console.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ReservedLabelHeight.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWindow.h"

TESS_REGISTER_SCREEN(ResizeImageScreen)

using namespace ResizeArithmetic;

// One source for this text, so the height reserved in viewDidLoad fits what btnAspectRatio puts
// back.
QString ResizeImageScreen::aspectRatioMessage()
{
    return QStringLiteral("You can specify only one dimentions (Width or Height). The second one will calculated to preserve image aspect ratio.");
}

void ResizeImageScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    if (lblImageOriginalSize)
        lblImageOriginalSize->setText(sizeText(selectedImage->size()));
    if (ivImage)
        ivImage->setImage(selectedImage);

    // The number pad has no return key, so the Done button is the way to close it; both fields
    // share this toolbar.
    auto* toolbar = new UIToolbar(QRectF(0, 0, UIScreen::mainScreen().bounds().width(), 50));
    toolbar->setBarStyle(UIBarStyleDefault);
    toolbar->setItems({UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItemFlexibleSpace),
                       UIBarButtonItem::initWithTitleStyleTargetAction(QStringLiteral("Done"), UIBarButtonItemStyleDone, this, QStringLiteral("doneButtonAction"))});
    toolbar->sizeToFit();
    for (UITextField* field : {tfImageWIdth.get(), tfImageheight.get()}) {
        if (!field)
            continue;
        field->setKeyboardType(UIKeyboardTypeNumberPad);
        field->setInputAccessoryView(toolbar);
    }
    // The switch's picture toggles it too, and the message keeps its room when it goes.
    if (ivMaintainAspectRatio)
        UITapGestureRecognizer::addToView(ivMaintainAspectRatio.get(), [this] { btnAspectRatio(); });
    ReservedLabelHeight::reserve(lblMsg.get(), aspectRatioMessage());
}

void ResizeImageScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UIBarButtonItemPtr resize = navigationItem()->rightBarButtonItem())
        resize->setTintColor(UIColor::blueColor());
}

void ResizeImageScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ResizeImageScreen::btnAspectRatio()
{
    // Switching on recomputes neither field: texts typed before stay until the next edit, and
    // btnResize fits the photo inside them.
    isAspectRatioOn = !isAspectRatioOn;
    if (ivMaintainAspectRatio)
        ivMaintainAspectRatio->setImage(UIImage::imageNamed(isAspectRatioOn ? QStringLiteral("on") : QStringLiteral("off")));
    if (lblMsg)
        lblMsg->setText(isAspectRatioOn ? aspectRatioMessage() : QString());
    view()->layoutIfNeeded();
}

// Runs before the edit is applied, so the field still holds its old text. Returning true lets the
// field make the change itself, which is why only the companion is written for a Set.
bool ResizeImageScreen::textFieldShouldChangeCharactersInRangeReplacementString(UITextField* textField, NSRange, const QString& string)
{
    if (!isDecimalDigitText(string))
        return false;
    if (!isAspectRatioOn)
        return true;

    const bool editingWidth = textField == tfImageWIdth.get();
    UITextField* companion = editingWidth ? tfImageheight.get() : tfImageWIdth.get();
    // A field that is neither of the two takes the digits without touching either.
    if (!editingWidth && textField != tfImageheight.get())
        return true;

    const CompanionUpdate update = companionForEdit(textField->text(), string, editingWidth ? Field::Width : Field::Height,
                                                    selectedImage->size());
    switch (update.kind) {
    case CompanionUpdate::Kind::Set:
        if (companion)
            companion->setText(update.text);
        break;
    case CompanionUpdate::Kind::ClearBoth:
        if (tfImageheight)
            tfImageheight->setText(QString());
        if (tfImageWIdth)
            tfImageWIdth->setText(QString());
        break;
    case CompanionUpdate::Kind::Unchanged:
        break;
    }
    return true;
}

void ResizeImageScreen::doneButtonAction()
{
    // Asks rather than forces, so a field may still decline to end editing.
    view()->endEditing(false);
}

void ResizeImageScreen::btnResize()
{
    const QString widthText = tfImageWIdth ? tfImageWIdth->text() : QString();
    const QString heightText = tfImageheight ? tfImageheight->text() : QString();
    // Only empty texts are caught here, width first; a typed 0 goes on and is turned down by
    // checkTarget.
    if (widthText.isEmpty()) {
        presentOppsAlert(QStringLiteral("Enter Width For Image"));
        return;
    }
    if (heightText.isEmpty()) {
        presentOppsAlert(QStringLiteral("Enter Height For Image"));
        return;
    }

    // With the ratio kept, a typed side can still shift slightly. For a 4032 x 3024 photo, width
    // 1001 fills in height 750; the height then gives the smaller factor, and the target becomes
    // 1000 x 750.
    const double w = fieldValue(widthText);
    const double h = fieldValue(heightText);
    // Whole pixels a side, so the drawn photo covers the bitmap completely.
    const QSizeF target = bitmapSize(targetSize(w, h, selectedImage->size(), isAspectRatioOn));
    if (const TargetProblem problem = checkTarget(target); problem != TargetProblem::None) {
        presentOppsAlert(problemMessage(problem));
        return;
    }

    // The drawing takes seconds for the largest sizes: it runs on a global queue behind the
    // overlay (which takes every touch meanwhile) and comes back to the main queue.
    ProgressHUD::show();
    // Locked again only on the main queue, so the drawing neither keeps the screen alive nor ends
    // up destroying it on a background thread.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [weakSelf, image = selectedImage, target] {
        // Scale 1 makes a point a pixel, so the bitmap has exactly the target's sides. The current
        // context belongs to the thread, so begin, draw, fetch and end stay together in this
        // block, with the image fetched before the context ends.
        UIGraphicsBeginImageContextWithOptions(target, false, 1.0);
        image->drawInRect(QRectF(QPointF(0, 0), target));
        UIImagePtr resized = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        dispatch_async(dispatch_get_main_queue(), [weakSelf, target, resized = std::move(resized)]() mutable {
            // Comes before the test for the screen, so the overlay goes even when the screen is
            // already gone.
            ProgressHUD::dismiss();
            auto self = std::dynamic_pointer_cast<ResizeImageScreen>(weakSelf.lock());
            if (!self)
                return;
            if (!resized || resized->isEmpty()) {
                Console::log(QStringLiteral("Error: the photo could not be drawn at %1").arg(sizeText(target)));
                self->presentOppsAlert(QStringLiteral("The photo could not be resized"));
                return;
            }
            // Stored before the segue starts, because prepareForSegue reads it from the member.
            self->croppedImage = std::move(resized);
            self->performSegueWithIdentifier(QStringLiteral("segue_previewImage"));
        });
    });
}

void ResizeImageScreen::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != QLatin1String("segue_previewImage"))
        return;
    if (auto* preview = segue.destination<ResizeImagePreviewScreen>())
        preview->croppedImage = croppedImage;
}

void ResizeImageScreen::presentOppsAlert(const QString& message)
{
    presentAlert(*this, QStringLiteral("Opps"), message);
}
