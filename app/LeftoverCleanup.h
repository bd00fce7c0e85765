// Start-up removal of the part files (platform/foundation/AtomicFile.h) that an earlier run left
// when it was killed or the machine stopped in the middle of a write.
// Call once from main, on the main thread, after AppPaths::configure and before anything writes.
#pragma once

#include <cstdint>

// Clears the documents, cache and settings folders now (they are small) and returns the start
// time to hand to removeLibraryLeftovers().
std::int64_t removeAppFolderLeftovers();
// Clears the folder of the photo library that new items are saved into (its Tessarin/ folder,
// not below it; and the library folder itself with --demo, which writes there); never the rest
// of the library, which is the person's. Call it from a background queue before the library is
// scanned. Part files newer than `startedNs` (writes of this run) stay.
void removeLibraryLeftovers(std::int64_t startedNs);
