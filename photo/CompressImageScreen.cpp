#include "CompressImageScreen.h"

#include "ui_CompressImageScreen.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressImageScreen)

void CompressImageScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
