// AssetRecord: one library item as the index stores it. A plain value; any thread.
#pragma once

#include "PhotosTypes.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

struct AssetRecord {
    std::int64_t id = 0;            // row id in the index
    QString uuid;                   // first piece of the local identifier
    PHAssetMediaType mediaType = PHAssetMediaTypeUnknown;
    std::int64_t creationMs = 0;    // creation date, ms since 1970 (UTC)
    int pixelWidth = 0;             // upright size (orientation / rotation applied)
    int pixelHeight = 0;
    int orientation = 1;            // EXIF orientation 1–8 of photos (1 for videos)
    double duration = 0;            // seconds (videos)
    QString originalFilename;       // file name when indexed, as shown (FilePath::displayText)
    QString path;                   // absolute path of the file now (in the Trash when trashed),
                                    // as FilePath holds it: any bytes
    std::int64_t fileSize = 0;      // change detection: size, modification and change time
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;       // st_ctim when indexed (0: not known yet)
    std::uint64_t device = 0;       // the file's identity when indexed (0: not known yet)
    std::uint64_t inode = 0;
    bool trashed = false;           // moved to the Trash by this application
    QString originalPath;           // where a trashed file lived

    QString localIdentifier() const { return uuid + QStringLiteral("/L0/001"); }
    QDateTime creationDate() const { return QDateTime::fromMSecsSinceEpoch(creationMs, Qt::UTC); }
};
