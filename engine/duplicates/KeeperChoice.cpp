#include "KeeperChoice.h"

#include <map>

namespace DuplicateScan {

std::vector<std::size_t> copiesToMark(const std::vector<KeepFacts>& items)
{
    // The best item of each group so far: more pixels, then a larger file, then older, then first.
    std::map<int, std::size_t> keep;
    auto better = [&](std::size_t a, std::size_t b) {
        const KeepFacts& x = items[a];
        const KeepFacts& y = items[b];
        if (x.pixelCount != y.pixelCount)
            return x.pixelCount > y.pixelCount;
        if (x.fileSize != y.fileSize)
            return x.fileSize > y.fileSize;
        if (x.creationMs != y.creationMs)
            return x.creationMs < y.creationMs;
        return a < b;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].group < 0)
            continue;
        const auto [at, added] = keep.emplace(items[i].group, i);
        if (!added && better(i, at->second))
            at->second = i;
    }
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].group >= 0 && keep.at(items[i].group) != i)
            marked.push_back(i);
    return marked;
}

} // namespace DuplicateScan
