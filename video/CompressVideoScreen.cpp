#include "CompressVideoScreen.h"

#include "ui_CompressVideoScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressVideoScreen)

void CompressVideoScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
