// find-duplicates: the duplicate engine's scan (engine/duplicates) over the files and folders
// named on the command line, then the groups printed. Photos are grouped as the photo finder
// groups them, at the chosen level; with --videos, videos as the video finder does (copies, and
// clips cut out of longer videos).
//
// Files are found as ScanInputs.h says (names kept byte for byte, hidden entries skipped,
// links to folders not followed, one file reached by two paths read once). Fingerprints are
// kept in a cache in the user's cache folder, keyed by the path's bytes, size and time, so a
// repeat run reads only new or changed files. Paths are printed as found: as their bytes in the
// text form, as JSON strings in the JSON form (a byte that is not UTF-8 written \udcXX, as
// Python's surrogateescape reads it).
//
// Thread: the calling thread (the scan spreads over the cores and returns when done).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <QStringList>

namespace DuplicateCommand {

int findDuplicates(const Cli::Request& request, Terminal& terminal);

} // namespace DuplicateCommand
