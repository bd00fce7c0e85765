// The classes and layouts of library/, registered by name (see app/Registration.h).
#include "app/Registration.h"

#include "platform/ui/UIStoryboard.h"

void registerLibraryClasses()
{
    TESS_USE(CollectionViewCell);
    TESS_USE(CollectionViewCellSelectImages);
    TESS_USE(CollectionViewCellSelectImageToResize);
    TESS_USE(CollectionViewCellSelectVideos);
    TESS_USE(SelectImagesToCompress);
    TESS_USE(SelectImageToResize);
    TESS_USE(SelectVideosToCompress);
}
