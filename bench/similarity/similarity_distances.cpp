// Prints, for every pair of images of the labeled set whose hashes are at most 18 bits apart
// (the loosest level's candidates), the measures the levels are built on (hash bits and the
// aligned comparison of PairComparison.h) as CSV on standard output. A tool for choosing the
// level thresholds, not a benchmark with a goal.
//
//   similarity_distances [scan|library] [groups] [seed] > distances.csv
//   similarity_distances dump DIR [seed]   writes the set (both encodings) as JPEG files to look at
#include "platform/similarity/ImageFingerprint.h"
#include "platform/similarity/PairComparison.h"
#include "tests/similarity/testset/SimilarityTestSet.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <optional>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "dump") == 0) {
        const auto set = argc > 3 ? simtest::makeTestSet(8, static_cast<std::uint32_t>(std::atoll(argv[3])))
                                  : simtest::makeTestSet();
        for (const auto& image : set.images)
            for (auto [encoding, suffix] : {std::pair{simtest::Encoding::LibraryFile, "lib"},
                                             std::pair{simtest::Encoding::ScanThumbnail, "scan"}}) {
                const std::string path = std::string(argv[2]) + "/" + image.name + "_" + suffix + ".jpg";
                if (FILE* file = std::fopen(path.c_str(), "wb")) {
                    std::fwrite(image.bytes(encoding).data(), 1, image.bytes(encoding).size(), file);
                    std::fclose(file);
                }
            }
        return 0;
    }
    const bool library = argc > 1 && std::strcmp(argv[1], "library") == 0;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 8;
    const simtest::Encoding encoding = library ? simtest::Encoding::LibraryFile : simtest::Encoding::ScanThumbnail;
    const simtest::TestSet set = argc > 3 ? simtest::makeTestSet(groups, static_cast<std::uint32_t>(std::atoll(argv[3])))
                                          : simtest::makeTestSet(groups);
    std::vector<similarity::ImageFingerprint> prints;
    for (const auto& image : set.images) {
        const auto print = similarity::fingerprintJpeg(image.bytes(encoding));
        if (!print) {
            std::fprintf(stderr, "cannot fingerprint %s\n", image.name.c_str());
            return 1;
        }
        prints.push_back(*print);
    }
    std::printf("a,b,same_family,same_group,variant_a,variant_b,hash,changed,residual,chroma,dmean\n");
    for (std::size_t i = 0; i < prints.size(); ++i)
        for (std::size_t j = i + 1; j < prints.size(); ++j) {
            const auto& a = set.images[i];
            const auto& b = set.images[j];
            const int hash = similarity::hammingDistance(prints[i].dctHash, prints[j].dctHash);
            if (hash > 18)
                continue; // never a candidate
            const auto c = similarity::compareFingerprints(prints[i], prints[j]);
            std::printf("%s,%s,%d,%d,%s,%s,%d,%.4f,%.4f,%.3f,%.2f\n", a.name.c_str(), b.name.c_str(), a.family == b.family,
                        a.group == b.group, simtest::variantName(a.variant), simtest::variantName(b.variant),
                        hash, c.changedShare, c.lumaResidual, c.chromaDistance, c.brightnessDifference);
        }
    return 0;
}
