// HomeScreen: the seven buttons that lead to the six tools and the settings. It never shows
// the navigation bar.
#pragma once

#include "platform/ui/UIViewController.h"

class HomeScreen : public UIViewController {
    Q_OBJECT
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The home buttons of the result screens: pops `from`'s navigation stack to the first
    // HomeScreen counted from the root, in one step. Does nothing when `from` is not in a
    // navigation controller or its stack holds no HomeScreen.
    static void popToHomeScreen(UIViewController& from, bool animated);

public slots:
    void btnPhotoCompress();
    void btnPhotoResize();
    void btnVideoCompress();
    void btnVideoResize();
    void btnDuplicateImages();
    void btnDuplicateVideos();
    void btnSetting();
};
