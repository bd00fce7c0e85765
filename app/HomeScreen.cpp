#include "HomeScreen.h"

#include "VideoToolMode.h"
#include "ui_HomeScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(HomeScreen)

void HomeScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
}

void HomeScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UINavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true);
}

void HomeScreen::popToHomeScreen(UIViewController& from, bool animated)
{
    UINavigationController* navigation = from.navigationController();
    if (!navigation)
        return;
    for (const UIViewControllerPtr& controller : navigation->viewControllers()) {
        if (dynamic_cast<HomeScreen*>(controller.get())) {
            navigation->popToViewController(controller.get(), animated);
            return;
        }
    }
}

void HomeScreen::btnPhotoCompress()
{
    performSegueWithIdentifier(QStringLiteral("selectImageToCompress"));
}

void HomeScreen::btnPhotoResize()
{
    performSegueWithIdentifier(QStringLiteral("segue_selectImageToResize"));
}

void HomeScreen::btnVideoCompress()
{
    videoToolMode = 0;
    performSegueWithIdentifier(QStringLiteral("selectVideo"));
}

void HomeScreen::btnVideoResize()
{
    videoToolMode = 1;
    performSegueWithIdentifier(QStringLiteral("selectVideo"));
}

void HomeScreen::btnDuplicateImages()
{
    performSegueWithIdentifier(QStringLiteral("segue_findDuplicateImage"));
}

void HomeScreen::btnDuplicateVideos()
{
    performSegueWithIdentifier(QStringLiteral("segue_findDuplicateVideo"));
}

void HomeScreen::btnSetting()
{
    performSegueWithIdentifier(QStringLiteral("segue_setting"));
}
