// ResizeImagePreviewScreen: the resized photo with its size; save it to the library, share it,
// or go home.
//
// Save confirms only what the library reports: "Success" once the photo is saved, an alert
// saying the save failed otherwise (the reason goes to the console). Every press saves again.
// Main thread only; the library's report arrives on its own thread and is handed to the main
// queue (and dropped if the screen is gone by then).
#pragma once

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

class ResizeImagePreviewScreen : public UIViewController {
    Q_OBJECT
public:
    // the resized photo (set by ResizeImageScreen before the screen shows)
    UIImagePtr croppedImage = UIImage::emptyImage();
    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<QLabel> lblImageSize {this, "lblImageSize"};

    void viewDidLoad() override;

    // The library's report on a save: `error` empty when the photo was saved. Main thread.
    void imageDidFinishSavingWithErrorContextInfo(const UIImagePtr& image, const QString& error);

public slots:
    void btnSave();
    void btnShare();
    void btnHome();
};
