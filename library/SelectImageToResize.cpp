#include "SelectImageToResize.h"

#include "ui_SelectImageToResize.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(SelectImageToResize)

void SelectImageToResize::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
