/*
 * Builds a PHAsset for a single file without touching the library's store. The path must name an
 * existing file with a known extension, and the probe must succeed; each failure returns null with
 * a reason.
 */
#include "OutsideFile.h"

#include "MediaProbe.h"

#include <QCryptographicHash>
#include <QFileInfo>

PHAssetPtr assetForFileOutsideLibrary(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (error)
            *error = info.exists() ? QStringLiteral("not a file") : QStringLiteral("no such file");
        return nullptr;
    }
    const MediaKind kind = mediaKindForFileName(info.fileName());
    if (kind == MediaKind::None) {
        if (error)
            *error = QStringLiteral("not a photo or video Tessarin reads");
        return nullptr;
    }
    const std::optional<MediaFacts> facts = probeMediaFile(path, kind, error);
    if (!facts)
        return nullptr;
    AssetRecord record;
    const QString absolute = info.absoluteFilePath();
    // The same absolute path gives the same identifier each time, whatever the file holds. 24 hex
    // digits are the first 12 of the hash's 20 bytes. Links are not resolved, so two paths to one
    // file get different identifiers.
    record.uuid = QStringLiteral("OUTSIDE-") + QString::fromLatin1(QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex().left(24));
    record.mediaType = facts->mediaType;
    record.creationMs = facts->creationMs.value_or(info.lastModified().toMSecsSinceEpoch());
    record.pixelWidth = facts->pixelWidth;
    record.pixelHeight = facts->pixelHeight;
    record.orientation = facts->orientation;
    record.duration = facts->duration;
    record.originalFilename = info.fileName();
    record.path = absolute;
    record.fileSize = info.size();
    return std::make_shared<const PHAsset>(std::move(record));
}
