// find-duplicates: the duplicate finders' pipeline over folders of files. Every photo is read
// upright (EXIF orientation applied) and fingerprinted small; with --videos every video is
// fingerprinted by frames spread over its whole length. The fingerprints are grouped as the
// finders group them, at the chosen level: photos with almost no detail pair only when their
// pixels are the same, videos when most of the shorter one's frames match the other's.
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

int findDuplicates(const Cli::Request& request, Terminal& terminal);

} // namespace DuplicateCommand
