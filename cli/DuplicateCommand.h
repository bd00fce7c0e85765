// find-duplicates: the duplicate photo finder's pipeline over folders of files. Every photo is
// read upright (EXIF orientation applied), made into the finder's scan picture (the library's
// thumbnail path at the finder's target size, aspect fill), encoded at the comparison quality
// and handed, all at once, to the image-similarity facility at the chosen level. With --videos
// the same is done with each video's still at the video finder's target size.
//
// Files are found in the folders and their subfolders (hidden ones skipped, symbolic links to
// folders not followed), by name as the library does (MediaProbe.h); one file reached by two
// paths (a link) is read once, under the first path found. Paths are printed as found.
//
// Thread: the calling thread (decoding runs on a pool of workers that it waits for).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <QStringList>

namespace DuplicateCommand {

// The scan target side of the photo finder in a phone-sized window (390 points wide).
double photoScanSide();
// The video finder's target side.
inline constexpr double kVideoScanSide = 100;

int findDuplicates(const Cli::Request& request, Terminal& terminal);

} // namespace DuplicateCommand
