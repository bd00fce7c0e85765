// KeeperChoice: which copy of each group of duplicates is kept, and which are marked.
//
// Thread: any; pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DuplicateScan {

// What decides which copy of a group is kept.
struct KeepFacts {
    int group = -1;               // −1: in no group (never marked)
    std::int64_t pixelCount = 0;
    std::int64_t fileSize = 0;
    std::int64_t creationMs = 0;
};

// The indices of `items` to mark for deletion: every item of each group except the one to keep,
// which has the most pixels, then the largest file, then the oldest creation date, then comes
// first. Ascending.
std::vector<std::size_t> copiesToMark(const std::vector<KeepFacts>& items);

} // namespace DuplicateScan
