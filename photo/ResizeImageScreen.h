// ResizeImageScreen: the photo resize tool.
// Not built yet: the fields it receives and its way out; its own work comes with its feature.
#pragma once

#include "platform/ui/UIViewController.h"
#include "platform/graphics/UIImage.h"

class ResizeImageScreen : public UIViewController {
    Q_OBJECT
public:
    // the photo to resize, full size (from the picker)
    UIImagePtr selectedImage = UIImage::emptyImage();

public slots:
    void btnBack();
};
