// Start-up wiring of the photo library into the rest of the platform. Call once from main, on
// the main thread, after AppPaths::configure and before UIApplicationMain:
// - with --demo, fills an empty library folder with the generated demo library first (before
//   the library is opened and indexed), so every tool has something to work on; only a
//   sandbox's library or one named with --library, never the user's own Pictures folder;
// - the library is opened (its folder rescanned) on a background queue at once, after the part
//   files an earlier run left in its folder tree (older than `startedNs`) are removed;
// - the library's prompts (access, deleting) become in-window alerts, and the settings page
//   gets its "Photos" access choice (platform/ui/PhotosPrompts.h);
// - the automation interface's {"cmd":"library"} lists the library's items.
#pragma once

#include "platform/foundation/AppPaths.h"

#include <cstdint>

void wirePhotoLibrary(const LaunchOptions& options, std::int64_t startedNs);
