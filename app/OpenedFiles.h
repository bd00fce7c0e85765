// OpenedFiles: photos and videos handed to the app from the desktop — on the command line, by
// the file manager's "Open With" (the desktop entry's %F) or dropped on the window.
//
// open(paths) reads the files' headers on a background queue, then, once the home screen is
// up, asks which tool to open them with (OpenChoices: photos → Compress Photos or, for one
// photo, Resize Photo; a video → Compress Video or Resize Video) and opens that tool with them
// chosen, above the home screen. The files are not added to the library: each becomes an
// asset of its own (assetForFileOutsideLibrary). What the tools make is saved as they always
// save it. Files that cannot be read are named on the console and counted in the question.
// Main thread only.
#pragma once

#include <QStringList>

namespace OpenedFiles {

void open(const QStringList& paths);

} // namespace OpenedFiles
