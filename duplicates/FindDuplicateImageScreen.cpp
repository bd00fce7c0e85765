#include "FindDuplicateImageScreen.h"

#include "ui_FindDuplicateImageScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(FindDuplicateImageScreen)

void FindDuplicateImageScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
