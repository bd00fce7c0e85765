/*
 * Turns each item into a fingerprint on parallel workers, then packs the successful ones into a
 * dense array, which the pair search reads. The search answers in positions of that array, so a
 * second array leads each position back to its input item and identifier. Items that fail drop out
 * before the search and appear only in one summary log line.
 */
#include "platform/similarity/ImageSimilarity.h"

#include "platform/foundation/Console.h"
#include "platform/similarity/ParallelFor.h"
#include "platform/similarity/SimilarPairs.h"

#include <exception>
#include <optional>

using namespace similarity;

const ImageSimilarity& ImageSimilarity::sharedInstance()
{
    static const ImageSimilarity instance;
    return instance;
}

std::vector<ImageSimilarityPair> ImageSimilarity::similarImages(ImageHashingQuality quality,
                                                                std::span<const ImageSimilarityItem> items) const
{
    if (items.size() < 2)
        return {};

    // Both arrays get their full size before the workers start, so each worker writes only to
    // index i and no lock is needed.
    std::vector<std::optional<ImageFingerprint>> prints(items.size());
    std::vector<std::string> reasons(items.size());
    parallelFor(items.size(), 0, [&](std::size_t i) {
        try {
            prints[i] = fingerprintJpeg(items[i].jpegData, &reasons[i]);
        } catch (const std::exception& error) { // out of memory for one image: skip it
            reasons[i] = error.what();
        }
    });

    std::vector<ImageFingerprint> decoded;
    // If item 1 of 0, 1, 2 fails, itemOf is {0, 2} and a found pair (0, 1) stands for items 0 and
    // 2.
    std::vector<std::size_t> itemOf; // decoded position → input position
    decoded.reserve(items.size());
    std::size_t skipped = 0, firstSkipped = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (prints[i]) {
            decoded.push_back(*prints[i]);
            itemOf.push_back(i);
        } else if (skipped++ == 0) {
            firstSkipped = i;
        }
    }
    // Identifier and reason go into one arg() call, which fills both places in a single pass, so a
    // "%4" inside an identifier stays plain text.
    if (skipped > 0)
        Console::log(QStringLiteral("Image similarity: skipped %1 of %2 images that could not be decoded (first: \"%3\", %4)")
                         .arg(skipped)
                         .arg(items.size())
                         .arg(QString::fromStdString(items[firstSkipped].identifier),
                              QString::fromStdString(reasons[firstSkipped])));

    const LevelThresholds thresholds = thresholdsForLevel(static_cast<int>(quality));
    std::vector<ImageSimilarityPair> result;
    // Decoded positions keep the input order, so the pairs come out ordered by input position.
    for (const auto& [a, b] : findSimilarPairs(decoded, thresholds)) {
        const std::string& first = items[itemOf[a]].identifier;
        const std::string& second = items[itemOf[b]].identifier;
        if (first != second)
            result.emplace_back(first, second);
    }
    return result;
}
