// ResizeVideoPreview: the resized video. Shows its thumbnail, file name, duration and the
// frame size actually written, as the viewer sees it ("640 X 360"; "Not Determine." without a
// video track); plays it, shares its file URL, saves it to the photo library, and Home returns
// to HomeScreen. The file stays in the documents folder.
//
// The details are read off the main thread right after loading and shown on the main queue.
// Main thread only.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

namespace MovieDetails {
struct Details;
}

class ResizeVideoPreview : public UIViewController {
    Q_OBJECT
public:
    // the finished MPEG-4 file (from ResizeVideoScreen)
    NSURL outputPath;

    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<QLabel> lblTitle {this, "lblTitle"};
    Outlet<QLabel> lblTime {this, "lblTime"};
    Outlet<QLabel> lblSize {this, "lblSize"};

    void viewDidLoad() override;

public slots:
    void btnPlay();
    void btnShare();
    void btnSave();
    void btnHome();

private:
    void showDetails(const MovieDetails::Details& details);
};
