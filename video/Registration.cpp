// The classes and layouts of video/, registered by name (see app/Registration.h), and the video
// layer's start-up hooks.
#include "app/Registration.h"

#include "video/VideoHooks.h"

#include "platform/ui/UIStoryboard.h"

void registerVideoClasses()
{
    TESS_USE(CompressVideoScreen);
    TESS_USE(ResizeVideoScreen);
    TESS_USE(CompressVideoPreview);
    TESS_USE(ResizeVideoPreview);
    installVideoHooks();
}
