#include "SelectImagesToCompress.h"

#include "ui_SelectImagesToCompress.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(SelectImagesToCompress)

void SelectImagesToCompress::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
