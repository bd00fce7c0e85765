#include "PhotoCompression.h"

#include "platform/foundation/Console.h"

std::vector<CompressedPhotoRecord> compressPhotos(const std::vector<UIImagePtr>& images)
{
    std::vector<CompressedPhotoRecord> records;
    records.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const QByteArray data = UIImageJPEGRepresentation(images[i], kPhotoCompressionQuality);
        if (data.isEmpty()) {
            Console::log(QStringLiteral("Error: photo %1 could not be encoded as JPEG; it is left out.").arg(i + 1));
            continue;
        }
        UIImagePtr compressed = UIImage::imageWithData(data);
        if (!compressed) {
            Console::log(QStringLiteral("Error: the JPEG data of photo %1 could not be decoded; it is left out.").arg(i + 1));
            continue;
        }
        records.push_back(makeCompressedPhotoRecord(std::move(compressed), qint64(data.size())));
    }
    return records;
}
