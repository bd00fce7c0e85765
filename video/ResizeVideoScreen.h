// ResizeVideoScreen: the video resize tool. Shows the chosen library video (thumbnail and its
// upright size), takes a new width and height in two digit-only fields, optionally keeping the
// aspect ratio (typing one side fills in the other), and on Done re-encodes the video with
// compressh264VideoInBackground at exactly that size (as the viewer sees the picture) into
// "Video_<seconds since 1970>.mp4" in the documents folder, then shows ResizeVideoPreview
// ("segue_videoResizePreview").
//
// - 0.1 s after loading, the library is asked for the movie file; without one the screen pops
//   itself (it was pushed, so it leaves the way it came). The details are read off the main
//   thread and shown on it; for a portrait recording stored sideways the shown and computed
//   size is the upright one.
// - While the source size is unknown, typing fills nothing in. Done before the movie has
//   arrived is ignored. The typed numbers are not checked here: an empty field is sent as 0,
//   and whatever the transcoder refuses comes back as its error, shown as "Video size too
//   large..." with the details on the console; the screen stays.
//
// Main thread only; the handlers of the library and the transcoder hold the screen weakly and
// return to the main queue.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/photos/PHAsset.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <QLabel>

#include <cstdint>
#include <optional>

namespace MovieDetails {
struct Details;
}

class ResizeVideoScreen : public UIViewController, public UITextFieldDelegate {
    Q_OBJECT
public:
    // the chosen library video (from the picker); may be null
    PHAssetPtr selectedAsset;
    bool isAspectRatioOn = true;
    // upright size of the source in pixels; 0 until the details are shown
    std::int64_t widVideo = 0;
    std::int64_t heiVideo = 0;
    // where the resized file is written; empty until the first Done, set anew by every Done
    NSURL outputPath;
    // the movie file of selectedAsset, once the library has delivered it
    std::optional<NSURL> asst;

    Outlet<UIImageView> ivImage {this, "ivImage"};
    Outlet<QLabel> lblOriginalSize {this, "lblOriginalSize"};
    Outlet<UITextField> txtFieldEnterWidth {this, "txtFieldEnterWidth"};
    Outlet<UITextField> txtFieldEnterHeight {this, "txtFieldEnterHeight"};
    Outlet<QLabel> lblMsg {this, "lblMsg"};
    Outlet<UIImageView> ivSwitvhImage {this, "ivSwitvhImage"};

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(UIStoryboardSegue& segue, QObject* sender) override;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField* textField, NSRange range, const QString& string) override;

    // lblMsg's text while the lock is on.
    static QString aspectRatioMessage();

public slots:
    void btnBack();
    void btnPlay();
    void btnMaintainAspectRatio();
    void doneButtonAction();
    void btnDone();

private:
    void loadVideo();
    void showDetails(const MovieDetails::Details& details);
};
