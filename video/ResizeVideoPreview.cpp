#include "ResizeVideoPreview.h"

#include "ui_ResizeVideoPreview.h"

#include "app/HomeScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(ResizeVideoPreview)

void ResizeVideoPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
