// The command line of `tessarin-cli`: the commands, their options, the help text, and the
// parsing of argv into a Request. Pure functions; any thread, no Qt application needed.
//
//   tessarin-cli [--quiet] [--verbose] [--force] COMMAND [options] ARGS...
//
// Options may come before or after the command and between the arguments; "--" ends them.
// A value follows its option as the next argument or after "=" (--quality=0.5, -j4 is not
// accepted: -j 4).
#pragma once

#include "platform/similarity/ImageSimilarity.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Cli {

enum class Command { None, CompressPhotos, ResizePhoto, CompressVideo, ResizeVideo, FindDuplicates };

// The default JPEG quality of compress-photos: the photo compression tool's 0.25.
inline constexpr double kDefaultQuality = 0.25;
// The largest side a typed width or height may have.
inline constexpr int kMaxSide = 65500;

struct Request {
    Command command = Command::None;
    bool showHelp = false;
    bool showVersion = false;
    bool quiet = false;     // no progress bar, no summary; error lines still
    bool verbose = false;   // the engines' own console lines on standard error too
    bool force = false;     // replace existing output files
    double quality = kDefaultQuality;                  // compress-photos, 0.0–1.0
    int jobs = 0;                                      // compress-photos; 0: one per core
    std::optional<int> width;                          // resize-photo, resize-video
    std::optional<int> height;
    QString output;                                    // -o: a folder (compress-photos) or a file
    ImageHashingQuality level = ImageHashingQuality::High;   // find-duplicates
    bool videos = false;                               // find-duplicates: videos instead of photos
    bool json = false;                                 // find-duplicates
    QStringList inputs;

    // Non-empty: the command line is wrong (exit status 2) and this says why, in one line.
    QString error;
};

// `arguments` without the program name.
Request parse(const QStringList& arguments);

QString commandName(Command command);
// The help text: the whole tool (Command::None) or one command.
QString helpText(Command command);

} // namespace Cli
