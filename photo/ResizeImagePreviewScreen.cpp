#include "ResizeImagePreviewScreen.h"

#include "ui_ResizeImagePreviewScreen.h"

#include "app/HomeScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(ResizeImagePreviewScreen)

void ResizeImagePreviewScreen::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
