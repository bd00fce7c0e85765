/*
 * Recompresses photos one at a time into records: a helper encodes and decodes each photo, and the
 * loop collects what comes back. A failure comes back as an empty optional, so one bad photo costs
 * only its own record and the run goes on.
 */
#include "PhotoCompression.h"

#include "platform/foundation/Console.h"
#include "platform/graphics/PhotoRecompression.h"

#include <optional>

namespace {

// Encodes and decodes one photo; nullopt (with a console line) when it is left out.
std::optional<CompressedPhotoRecord> compressPhoto(const UIImagePtr& image, size_t i)
{
    const QByteArray data = PhotoRecompression::jpegData(image, kPhotoCompressionQuality);
    if (data.isEmpty()) {
        Console::log(QStringLiteral("Error: photo %1 could not be encoded as JPEG; it is left out.").arg(i + 1));
        return std::nullopt;
    }
    UIImagePtr compressed = UIImage::imageWithData(data);
    if (!compressed) {
        Console::log(QStringLiteral("Error: the JPEG data of photo %1 could not be decoded; it is left out.").arg(i + 1));
        return std::nullopt;
    }
    return makeCompressedPhotoRecord(std::move(compressed), qint64(data.size()));
}

} // namespace

std::vector<CompressedPhotoRecord> compressPhotos(const std::vector<UIImagePtr>& images,
                                                  const std::function<void(std::size_t done, std::size_t total)>& photoDone)
{
    std::vector<CompressedPhotoRecord> records;
    records.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Record positions can differ from photo positions: with the second of three photos left
        // out, records[1] holds the third.
        if (auto record = compressPhoto(images[i], i))
            records.push_back(std::move(*record));
        // Counts photos, not records, so the total is reached even after failures.
        if (photoDone)
            photoDone(i + 1, images.size());
    }
    return records;
}
