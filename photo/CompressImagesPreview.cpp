#include "CompressImagesPreview.h"

#include "ui_CompressImagesPreview.h"

#include "app/HomeScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressImagesPreview)

void CompressImagesPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
