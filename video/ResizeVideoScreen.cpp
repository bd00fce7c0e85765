#include "ResizeVideoScreen.h"

#include "ui_ResizeVideoScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(ResizeVideoScreen)

void ResizeVideoScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
