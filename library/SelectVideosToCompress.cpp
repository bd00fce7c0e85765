#include "SelectVideosToCompress.h"

#include "ui_SelectVideosToCompress.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(SelectVideosToCompress)

void SelectVideosToCompress::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
