// CompressVideoScreen: the video compression tool. Shows the chosen library video (thumbnail,
// file name, duration, size), plays it, and on Done re-encodes it with
// compressh264VideoInBackground at its own frame size and the default settings into
// "Video_<seconds since 1970>.mp4" in the documents folder, then shows CompressVideoPreview
// ("segue_videoPreview").
//
// - 0.1 s after loading, the library is asked for the movie file; without one the screen pops
//   itself. The details are read off the main thread and shown on it; a file size the file
//   system does not report leaves lblSize empty.
// - Done before the movie has arrived is ignored. While the run goes the progress overlay shows
//   "Compressing Video..." and takes every touch; any transcoder error shows "Video size too
//   large..." (details on the console) and the screen stays; a movie without sound gets the
//   transcoder's own info message and the screen stays.
//
// Main thread only; the handlers of the library and the transcoder hold the screen weakly and
// return to the main queue.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIViewController.h"

#include <QFrame>
#include <QLabel>

#include <optional>

namespace MovieDetails {
struct Details;
}

class CompressVideoScreen : public UIViewController {
    Q_OBJECT
public:
    // the chosen library video (from the picker); may be null
    PHAssetPtr selectedAsset;
    // the movie file of selectedAsset, once the library has delivered it
    std::optional<NSURL> asst;
    // where the compressed file is written; empty until the first Done, set anew by every Done
    NSURL outputPath;

    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<QFrame> frameImage {this, "frameImage"}; // around ivImage; draws its grey border
    Outlet<QLabel> lblTitle {this, "lblTitle"};
    Outlet<QLabel> lblTime {this, "lblTime"};
    Outlet<QLabel> lblSize {this, "lblSize"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

public slots:
    void btnBack();
    void btnPlay();
    void btnDone();

private:
    void loadVideo();
    void showDetails(const MovieDetails::Details& details);
};
