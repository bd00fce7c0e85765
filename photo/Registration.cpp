// The classes and layouts of photo/, registered by name (see app/Registration.h).
#include "app/Registration.h"

#include "platform/ui/UIStoryboard.h"

#include "ui_CollectionViewCellCompressImage.h"
#include "ui_CollectionViewCellCompressImagePreview.h"

// The two cell layouts are registered here. The resize screens register themselves in their own
// .cpp files, and the function below names them along with the cells.
TESS_REGISTER_LAYOUT(CollectionViewCellCompressImage)
TESS_REGISTER_LAYOUT(CollectionViewCellCompressImagePreview)

void registerPhotoClasses()
{
    TESS_USE(CollectionViewCellCompressImage);
    TESS_USE(CollectionViewCellCompressImagePreview);
    TESS_USE(CompressImageScreen);
    TESS_USE(CompressImagesPreview);
    TESS_USE(ResizeImageScreen);
    TESS_USE(ResizeImagePreviewScreen);
}
