// AssetPictures: makes the picture of a library item for PHImageManager (internal to
// platform/photos): thumbnails through the cache, full-size photos lazily decoded, video stills.
// Thread: any (runs on the calling thread).
#pragma once

#include "AssetRecord.h"
#include "PhotosTypes.h"
#include "ThumbnailCache.h"
#include "platform/graphics/UIImage.h"

#include <QSize>
#include <QSizeF>
#include <QString>

// The pixel size the picture will have, or an invalid size for the full-size picture.
// `target` as the caller gave it (PHImageManagerMaximumSize for full size).
QSize pictureSizeFor(QSize upright, QSizeF target, PHImageContentMode mode);

// The picture, or nullptr with the reason in `error`.
UIImagePtr pictureOfAsset(const AssetRecord& record, QSizeF target, PHImageContentMode mode,
                          ThumbnailCache* cache, QString* error);
