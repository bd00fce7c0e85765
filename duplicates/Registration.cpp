// The classes and layouts of duplicates/, registered by name (see app/Registration.h).
#include "app/Registration.h"

#include "platform/ui/UIStoryboard.h"

#include "ui_CollectionViewCellDuplicateImages.h"
#include "ui_CollectionViewCellDuplicateVideos.h"

TESS_REGISTER_LAYOUT(CollectionViewCellDuplicateImages)
TESS_REGISTER_LAYOUT(CollectionViewCellDuplicateVideos)

void registerDuplicatesClasses()
{
    TESS_USE(CollectionViewCellDuplicateImages);
    TESS_USE(CollectionViewCellDuplicateVideos);
    TESS_USE(FindDuplicateImageScreen);
    TESS_USE(FindDuplicateVideoScreen);
}
