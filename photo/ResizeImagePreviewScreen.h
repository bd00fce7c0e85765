// ResizeImagePreviewScreen: the resized photo: save, share, home.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/graphics/UIImage.h"

class ResizeImagePreviewScreen : public UIViewController {
    Q_OBJECT
public:
    // the resized photo (from ResizeImageScreen)
    UIImagePtr croppedImage = UIImage::emptyImage();

public slots:
    void btnHome();
};
