// One compressed photo as the compression screen hands it to its preview: a string-keyed
// record whose values may be of any type, built once and never changed. Entries:
//   "image"     UIImagePtr  the compressed photo (decoded from the quality-0.25 JPEG data)
//   "compSize"  qint64      the length in bytes of that JPEG data
// Plain values; any thread (a record is read-only once built).
#pragma once

#include "platform/graphics/UIImage.h"

#include <QString>

#include <any>
#include <map>

using CompressedPhotoRecord = std::map<QString, std::any>;

inline const QString kCompressedPhotoImageKey = QStringLiteral("image");
inline const QString kCompressedPhotoSizeKey = QStringLiteral("compSize");

inline CompressedPhotoRecord makeCompressedPhotoRecord(UIImagePtr image, qint64 compSize)
{
    return {{kCompressedPhotoImageKey, std::any(std::move(image))}, {kCompressedPhotoSizeKey, std::any(compSize)}};
}

// The record's "image" entry when it holds a non-null image, else null.
inline UIImagePtr compressedPhotoImage(const CompressedPhotoRecord& record)
{
    const auto it = record.find(kCompressedPhotoImageKey);
    if (it == record.end())
        return nullptr;
    if (const UIImagePtr* image = std::any_cast<UIImagePtr>(&it->second))
        return *image;
    return nullptr;
}

// The record's "compSize" entry, or 0 when it is missing or not a 64-bit integer.
inline qint64 compressedPhotoSize(const CompressedPhotoRecord& record)
{
    const auto it = record.find(kCompressedPhotoSizeKey);
    if (it == record.end())
        return 0;
    if (const qint64* size = std::any_cast<qint64>(&it->second))
        return *size;
    return 0;
}
