// CompressVideoPreview: the compressed video. Shows its thumbnail, file size (units of 1024),
// file name and duration; plays it, shares its file URL, saves it to the photo library, and
// Home returns to HomeScreen. The file stays in the documents folder.
//
// The details are read off the main thread right after loading and shown on the main queue; the
// size is the size of the file actually written ("0 KB" with an "Error: " console line when the
// file's attributes cannot be read). Main thread only.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

namespace MovieDetails {
struct Details;
}

class CompressVideoPreview : public UIViewController {
    Q_OBJECT
public:
    // the finished MPEG-4 file (from CompressVideoScreen)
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
