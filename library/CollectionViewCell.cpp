/*
 * Registers the shared grid cell class and the three cell layouts with the UI layer through
 * macros, and holds no logic itself.
 */
#include "CollectionViewCell.h"

#include "platform/ui/UIStoryboard.h"

#include "ui_CollectionViewCellSelectImageToResize.h"
#include "ui_CollectionViewCellSelectImages.h"
#include "ui_CollectionViewCellSelectVideos.h"

TESS_REGISTER_CELL(CollectionViewCell)
TESS_REGISTER_LAYOUT(CollectionViewCellSelectImages)
TESS_REGISTER_LAYOUT(CollectionViewCellSelectImageToResize)
TESS_REGISTER_LAYOUT(CollectionViewCellSelectVideos)
