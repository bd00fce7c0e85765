// The photo commands of tessarin-cli: compress-photos and resize-photo. Each returns the exit
// status (0 all done, 1 some file failed) and names every failed file on the terminal.
// Thread: the calling thread (compress-photos starts its own workers and waits for them).
#pragma once

#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <QString>

namespace PhotoCommands {

// The JPEG quality of a resized photo written as .jpg: the quality the app saves photos with.
inline constexpr double kResizedJpegQuality = 0.95;

int compressPhotos(const Cli::Request& request, Terminal& terminal);
int resizePhoto(const Cli::Request& request, Terminal& terminal);

// Where compress-photos writes the photo `input`: DIR/<input's name without its last suffix>.jpg.
QString compressedPath(const QString& folder, const QString& input);

} // namespace PhotoCommands
