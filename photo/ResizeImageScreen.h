// ResizeImageScreen: the photo resize tool. Shows the photo and its size; the user types a width
// and a height (digits only). While the keep-aspect-ratio switch is on, typing in one field fills
// in the other from the photo's proportions. Resize draws the photo at the requested size (with
// the switch on: the largest size of the photo's proportions inside it) and hands the result to
// ResizeImagePreviewScreen ("segue_previewImage").
//
// Input that cannot make an image is refused with an "Opps" alert: an empty field, a size with
// a zero side, or a size too large (a side beyond ResizeArithmetic::kMaxTargetSide pixels, more
// than kMaxTargetPixels pixels, or a number too long to read: one message names both limits).
// The resized bitmap has whole-pixel sides that the photo covers completely. A typed value that
// gives no size (digits of other scripts) empties the companion field.
//
// Main thread only; the drawing happens on the main thread too.
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

class ResizeImageScreen : public UIViewController, public UITextFieldDelegate {
    Q_OBJECT
public:
    // the photo to resize, full size (set by the picker before the screen shows)
    UIImagePtr selectedImage = UIImage::emptyImage();
    // the resized photo; empty until a Resize succeeds
    UIImagePtr croppedImage = UIImage::emptyImage();
    bool isAspectRatioOn = true;
    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<QLabel> lblImageOriginalSize {this, "lblImageOriginalSize"};
    Outlet<UITextField> tfImageWIdth {this, "tfImageWIdth"};
    Outlet<UITextField> tfImageheight {this, "tfImageheight"};
    Outlet<UIImageView> ivMaintainAspectRatio {this, "ivMaintainAspectRatio"};
    Outlet<QLabel> lblMsg {this, "lblMsg"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField* textField, NSRange range, const QString& string) override;

    // The switch's explanation while it is on.
    static QString aspectRatioMessage();

public slots:
    void btnBack();
    void btnAspectRatio();
    void btnResize();
    void doneButtonAction();

private:
    void presentOppsAlert(const QString& message);
};
