#include "FindDuplicateVideoScreen.h"

#include "ui_FindDuplicateVideoScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateVideoScreen)

void FindDuplicateVideoScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
