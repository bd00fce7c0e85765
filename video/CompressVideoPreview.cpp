#include "CompressVideoPreview.h"

#include "ui_CompressVideoPreview.h"

#include "app/HomeScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

TESS_REGISTER_SCREEN(CompressVideoPreview)

void CompressVideoPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
