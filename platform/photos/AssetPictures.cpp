/*
 * Turns an asset record and a requested size into a UIImage. pictureOfAsset refuses empty targets
 * and missing files, then asks pictureSizeFor for the pixel size: an invalid size means full size
 * and goes past the cache, a valid one is both part of the cache key and the exact size of the
 * picture returned. Photos go through ImageDecoding, videos through a still at time zero. A
 * failure gives a null picture, with the reason in `error` when the caller passed one.
 */
#include "AssetPictures.h"

#include "LibraryScanner.h"
#include "platform/av/AVAssetImageGenerator.h"
#include "platform/graphics/ImageIO.h"


#include <cmath>

namespace {

bool isMaximumSize(QSizeF target)
{
    return target.width() < 0 || target.height() < 0;
}

// The upright still of a movie at `size` (its upright size when invalid).
QImage movieStill(const QString& path, QSize size, QString* error)
{
    AVAssetImageGenerator generator(AVURLAsset::assetWithURL(NSURL::fileURLWithPath(path)));
    generator.appliesPreferredTrackTransform = true;
    if (size.isValid())
        generator.maximumSize = CGSize{double(size.width()), double(size.height())};
    NSError failure;
    QImage frame = generator.copyCGImageAtTime(kCMTimeZero, nullptr, &failure);
    if (frame.isNull()) {
        if (error)
            *error = failure.localizedDescription();
        return {};
    }
    return frame;
}

QImage photoPicture(const QString& path, QSize size, QString* error)
{
    ImageDecoding::Request request;
    request.targetSize = size;
    // pictureSizeFor has already chosen between fill and fit, so `size` only has to be fitted into
    // here.
    request.scaling = ImageDecoding::Scaling::Fit;
    return ImageDecoding::decodeFile(path, request, error);
}

UIImagePtr fullSizePhoto(const QString& path, QString* error)
{
    const std::optional<QByteArray> read = ImageDecoding::readFile(path, error);
    if (!read)
        return nullptr;
    const QByteArray& bytes = *read;
    // imageWithData checks that the data is a whole image (a cut-off JPEG is refused) and keeps
    // the encoded bytes rather than the path: the picture stays whole if the file goes later.
    UIImagePtr image = UIImage::imageWithData(bytes);
    // The data is checked a second time only after a failure, to get a reason for the message.
    if (!image && error) {
        QString reason;
        ImageDecoding::verifyData(bytes, &reason);
        *error = QStringLiteral("cannot read the picture of %1: %2").arg(path, reason);
    }
    return image;
}

} // namespace

QSize pictureSizeFor(QSize upright, QSizeF target, PHImageContentMode mode)
{
    if (isMaximumSize(target) || upright.isEmpty())
        return {};
    ImageDecoding::Request request;
    // Rounding up keeps a fractional target from coming out too small: 100.2 × 50 asks for 101 ×
    // 50.
    request.targetSize = QSize(int(std::ceil(target.width())), int(std::ceil(target.height())));
    request.scaling = mode == PHImageContentModeAspectFill ? ImageDecoding::Scaling::Fill : ImageDecoding::Scaling::Fit;
    const QSize size = ImageDecoding::resultSize(upright, request);
    // A picture that would keep its upright size is reported as full size, so no thumbnail of it
    // is cached.
    return size == upright ? QSize() : size;
}

UIImagePtr pictureOfAsset(const AssetRecord& record, QSizeF target, PHImageContentMode mode, ThumbnailCache* cache, QString* error)
{
    // The negated comparisons also refuse NaN, which a plain `< 1` would let through.
    if (!isMaximumSize(target) && (!(target.width() >= 1) || !(target.height() >= 1))) {
        if (error)
            *error = QStringLiteral("the target size %1 × %2 is empty").arg(target.width()).arg(target.height());
        return nullptr;
    }
    const std::optional<FileStampInfo> stamp = statFile(record.path);
    if (!stamp) {
        if (error)
            *error = QStringLiteral("the file %1 is missing").arg(record.path);
        return nullptr;
    }
    const bool video = record.mediaType == PHAssetMediaTypeVideo;
    const QSize size = pictureSizeFor(QSize(record.pixelWidth, record.pixelHeight), target, mode);
    if (!size.isValid()) {
        if (!video)
            return fullSizePhoto(record.path, error);
        return UIImage::imageWithQImage(movieStill(record.path, {}, error));
    }

    // The file's size and modification time are in the key, so a changed file does not find its
    // old thumbnail.
    const ThumbnailCache::Key key{record.path, stamp->size, stamp->mtimeNs, size};
    if (cache) {
        const QImage cached = cache->find(key);
        if (!cached.isNull())
            return UIImage::imageWithQImage(cached);
    }
    QImage picture = video ? movieStill(record.path, size, error) : photoPicture(record.path, size, error);
    if (picture.isNull())
        return nullptr;
    // The key promises exactly `size`, so a picture that came back in another size is stretched to
    // it before it is cached.
    if (picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (cache)
        cache->insert(key, picture);
    return UIImage::imageWithQImage(picture);
}
