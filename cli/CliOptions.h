// The command line of `tessarin-cli`: the commands, their options, the help text, and the
// parsing of argv into a Request (on CLI11). Pure functions; any thread, no Qt application
// needed.
//
//   tessarin-cli [common options] COMMAND [options] FILE|DIR...
//
// Common options may come before or after the command; a command's own options come after it.
// A value follows its option as the next argument or after "=" (--quality=0.5, -j4); "--" ends
// the options.
#pragma once

#include "platform/similarity/ImageSimilarity.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Cli {

enum class Command { None, CompressPhotos, ResizePhoto, CompressVideo, ResizeVideo, FindDuplicates };

// The default JPEG quality of compress-photos: the photo compression tool's 0.25.
inline constexpr double kDefaultQuality = 0.25;
// The JPEG quality of a resized photo written as JPEG: the quality the app saves photos with.
inline constexpr double kResizedJpegQuality = 0.95;
// The default video bit rate: the video tools' 768 kbit/s.
inline constexpr std::int64_t kDefaultBitrate = 768'000;
// The largest side a typed width or height may have.
inline constexpr int kMaxSide = 65500;

enum class Progress { Auto, Bar, Json, None };

struct Request {
    Command command = Command::None;
    bool showHelp = false;
    bool showVersion = false;
    bool quiet = false;        // no progress, no summary; error lines still
    bool verbose = false;      // the engines' own console lines on standard error too
    bool force = false;        // replace existing output files
    bool dryRun = false;       // say what would be written where, write nothing
    bool json = false;         // one JSON document on standard output
    Progress progress = Progress::Auto;   // Auto: a bar when standard error is a terminal
    bool recursive = false;    // folders as input: the files in them and below
    bool inPlace = false;      // replace each input once its result is complete
    bool skipLarger = false;   // keep the original when the result is not smaller
    bool keepMetadata = false; // carry EXIF (GPS included) and the file times over

    std::optional<double> quality;     // photos, 0.0–1.0; see photoQuality()
    std::int64_t bitrate = kDefaultBitrate;   // videos, bits per second
    std::optional<int> crf;            // videos: x264's constant rate factor instead of a bit rate
    int jobs = 0;                      // photos; 0: one per core
    std::optional<int> width;          // resize-photo, resize-video
    std::optional<int> height;
    QString output;                    // -o: a folder, or a file for one input
    QString suffix;                    // --suffix: NAME<suffix>.EXT
    QString nameTemplate;              // --name: a template of {name} {ext} {w} {h}
    ImageHashingQuality level = ImageHashingQuality::High;   // find-duplicates
    bool videos = false;               // find-duplicates: videos instead of photos
    QStringList inputs;

    // Non-empty: the command line is wrong (exit status 2) and this says why, in one line.
    QString error;

    // The JPEG quality for this command: the one typed, else its default.
    double photoQuality() const;
};

// `arguments` without the program name.
Request parse(const QStringList& arguments);

QString commandName(Command command);
// The help text: the whole tool (Command::None) or one command.
QString helpText(Command command);

} // namespace Cli
