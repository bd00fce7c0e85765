// The help texts of tessarin-cli (declared in CliOptions.h). The manual page
// (docs/man/tessarin-cli.1) says the same at more length; change both together.
#include "CliOptions.h"

namespace Cli {

namespace {

// Closes every help page. The exit statuses follow runBatch: 0, 1 and 2 are returned there, and a
// signal gives 128 plus its number, so SIGINT (2) is 130 and SIGTERM (15) is 143. The status words
// are those of Batch::statusName; a word changed there must be changed here. The text is read with
// fromLatin1, so a character outside Latin-1, such as a curly quote, would come out as several
// wrong ones.
const char* const kCommon =
    "\nCommon options (before or after the command):\n"
    "  -q, --quiet        no progress and no summary (error lines are still written)\n"
    "  -v, --verbose      also the engines' own diagnostic lines on standard error\n"
    "  -f, --force        replace output files that exist (never done otherwise; an input is\n"
    "                     never written over, --force or not)\n"
    "  -n, --dry-run      print what would be written where (\"IN -> OUT\"), write nothing\n"
    "      --json         one JSON document on standard output: {\"command\", \"files\": [{\"input\",\n"
    "                     \"output\", \"bytesBefore\", \"bytesAfter\", \"status\", \"reason\"}, ...]}\n"
    "                     (status: done, failed, skipped, kept, planned)\n"
    "      --progress P   bar (standard error a terminal: the default), json (one JSON object a\n"
    "                     line on standard error, for front ends) or none\n"
    "  -h, --help         this help; COMMAND --help for one command\n"
    "      --version      the version\n"
    "\nExit status: 0 all done, 1 some files failed (each named on standard error, the others\n"
    "done), 2 wrong command line (or an output that is one of the inputs: nothing is done),\n"
    "130 interrupted (Ctrl-C), 143 terminated (SIGTERM); an interrupted run leaves no part file.\n";

// Describes in words what Batch::layoutFor, placeOutputs and expandName do, so a change to the
// naming rules there needs one here. The default {name}.{ext} is the template layoutFor falls back
// on, and NAMES.EXT is the name with the suffix S put before the dot.
const char* const kOutputs =
    "\nInputs and outputs:\n"
    "  FILE...            several files, or folders with -r\n"
    "  -r, --recursive    a folder given is looked through, subfolders too; the outputs keep the\n"
    "                     files' folders below it\n"
    "  -o, --output OUT   with one FILE, the file to write (or an existing folder to write into);\n"
    "                     with several files or a folder, the folder to write into (made when\n"
    "                     missing)\n"
    "      --suffix S     in a folder, name the result NAMES.EXT (photo.jpg -> photo_small.jpg)\n"
    "      --name T       in a folder, name the result T: {name} the input's name without its\n"
    "                     extension, {ext} the output's extension, {w} {h} its size in pixels\n"
    "                     (default {name}.{ext})\n"
    "      --in-place     replace each input with its result once the result is complete (only\n"
    "                     when the result has the input's format; keep a copy if you want one)\n"
    "      --skip-larger  when the result is not smaller than the input, write nothing and keep\n"
    "                     the original (status \"kept\")\n"
    "      --keep-metadata  carry the input's EXIF (GPS included; orientation set to upright)\n"
    "                     over into JPEG results, and its modification time onto every result;\n"
    "                     by default the results carry no metadata\n";

// Used by the two photo commands and the general page. The limits are plain text and do not follow
// the code that applies them, so they have to be kept in step by hand.
const char* const kPhotoEncoding =
    "\nPhotos are read as JPEG, PNG, WebP or HEIC, at most 200 megapixels and 65500 pixels a side.\n"
    "JPEG, PNG and WebP are turned upright by their EXIF orientation; HEIC by the rotation and\n"
    "mirroring its container holds (an EXIF orientation inside a HEIC is not applied, as\n"
    "the HEIF rules ask).\n";

} // namespace

// A page is the command's own usage and options, then the sections it shares with others. Each
// section begins with a line break and the one before it ends with one, which makes the blank line
// between them. The page ends in a line break too, so a caller need not add one.
QString helpText(Command command)
{
    const QString tail = QString::fromLatin1(kOutputs) + QString::fromLatin1(kCommon);
    // No default label, so the compiler can warn about a command without a page; such a command
    // would get the general page.
    switch (command) {
    case Command::CompressPhotos:
        // The usage says DIR where the other commands say OUT because layoutFor takes the output
        // of this command as a folder even for a single photo: "-o small a.png" writes
        // small/a.jpg. The pieces are joined into one literal, so each needs its own line break.
        // The quality 0.25 is repeated in the general page.
        return QStringLiteral(
                   "Usage: tessarin-cli compress-photos [options] -o DIR FILE...\n"
                   "Re-encodes each photo as an upright JPEG at quality Q into DIR/NAME.jpg.\n"
                   "  --quality Q        JPEG quality, 0 (smallest) to 1 (best); default 0.25\n"
                   "  -j, --jobs N       photos at once (default: one per processor core)\n")
            + QString::fromLatin1(kPhotoEncoding) + tail;
    case Command::ResizePhoto:
        // With one output file its name picks the format; in a folder the engine's item.extension
        // does, through {ext}. Keeping the aspect ratio means that a photo of 4000 by 3000 given
        // --width 1024 becomes 1024 by 768.
        return QStringLiteral(
                   "Usage: tessarin-cli resize-photo (--width W | --height H | --size WxH) [options] -o OUT FILE...\n"
                   "Redraws each photo at a new size with Tessarin's Lanczos resampler, upright. Given one side,\n"
                   "the other keeps the photo's aspect ratio; given both (--width and --height, or --size), the\n"
                   "photo is drawn at exactly that size. A result named .png is a PNG and keeps transparency;\n"
                   ".jpg or .jpeg is a JPEG. In a folder a PNG stays a PNG and any other photo becomes a JPEG.\n"
                   "  --quality Q        JPEG quality of the result, 0 to 1; default 0.95\n"
                   "  -j, --jobs N       photos at once (default: one per processor core)\n")
            + QString::fromLatin1(kPhotoEncoding) + tail;
    case Command::CompressVideo:
        // The photo section is left out here, and no --jobs option is offered. The default of 768k
        // also stands in the page for resize-video and in the general one; change all three
        // together.
        return QStringLiteral(
                   "Usage: tessarin-cli compress-video [options] -o OUT FILE...\n"
                   "Re-encodes each video into an MP4 file (OUT must end in .mp4 or .m4v; other containers are\n"
                   "refused) with H.264 video (High profile, level 4.1 up to 1080p, the lowest level from 5.1 to\n"
                   "6.2 that holds a larger frame such as 4K or 8K, a key frame at least every 30 frames)\n"
                   "and AAC stereo audio at 80 kbit/s, 22050 Hz, keeping its frame size and rotation. The video\n"
                   "must have a sound track.\n"
                   "  --bitrate B        video bits per second, or with k or M (default 768k)\n"
                   "  --crf N            constant quality instead of a bit rate, 0 (best) to 51\n")
            + tail;
    case Command::ResizeVideo:
        // The size is the one seen after rotation: a clip stored as 1920 by 1080 and shown turned
        // by 90 degrees is 1080 by 1920 here, so --width 540 gives 540 by 960. Sides must be even
        // because High profile H.264 stores colour at half the width and height; a side of 855
        // becomes 854.
        return QStringLiteral(
                   "Usage: tessarin-cli resize-video (--width W | --height H | --size WxH) [options] -o OUT FILE...\n"
                   "Re-encodes each video as compress-video does, at a new frame size as the viewer sees it.\n"
                   "Given one side, the other keeps the aspect ratio; odd sides are rounded down to even.\n"
                   "  --bitrate B        video bits per second, or with k or M (default 768k)\n"
                   "  --crf N            constant quality instead of a bit rate, 0 (best) to 51\n")
            + tail;
    case Command::FindDuplicates:
        // Leaves out kOutputs, since this command lists groups and makes no result files. Its
        // --json document has another shape than the one kCommon describes further down the page,
        // so it is spelled out here.
        return QStringLiteral(
                   "Usage: tessarin-cli find-duplicates [--level low|medium|high|highest] [--videos] [--json] DIR...\n"
                   "Looks through the folders (and their subfolders; a FILE may be named too) for photos that look\n"
                   "alike, as the duplicate photo finder does, and writes one group per line: the paths of the\n"
                   "group, separated by tabs, in the order they were found.\n"
                   "  --level L   how alike: low (look-alikes), medium, high (copies, the default), highest\n"
                   "              (the same picture resized or re-encoded)\n"
                   "  --videos    look at videos instead of photos, compared by their still\n"
                   "  --json      write {\"groups\": [[path, ...], ...], \"errors\": [{\"path\", \"error\"}],\n"
                   "              \"files\": [{\"input\", \"bytesBefore\", \"status\", \"reason\"}]}\n")
            + QString::fromLatin1(kCommon);
    // No command was given: falls through to the general page after the switch.
    case Command::None:
        break;
    }
    // The general page carries all the shared sections, so it can be read alone. In the second
    // example a sky.png of 4000 by 3000 becomes web/sky_1024x768.png: the missing side is worked
    // out first, then {w} and {h} are filled in, and a PNG stays a PNG in a folder.
    return QStringLiteral(
               "Usage: tessarin-cli [options] COMMAND [options] FILE|DIR...\n"
               "Tessarin's photo and video engines for scripts.\n"
               "\nCommands (COMMAND --help for each one's options):\n"
               "  compress-photos -o DIR FILE...             JPEGs at quality 0.25, upright\n"
               "  resize-photo --width W|--height H|--size WxH -o OUT FILE...\n"
               "  compress-video -o OUT FILE...              H.264/AAC MP4 at 768 kbit/s\n"
               "  resize-video --width W|--height H|--size WxH -o OUT FILE...\n"
               "  find-duplicates [--level L] [--videos] DIR...  groups of look-alike photos\n"
               "\nExamples:\n"
               "  tessarin-cli compress-photos -r -o small ~/Pictures/Trip\n"
               "  tessarin-cli resize-photo --width 1024 --name '{name}_{w}x{h}.{ext}' -o web *.png\n"
               "  tessarin-cli compress-video --crf 28 --skip-larger --in-place clip.mp4\n"
               "  tessarin-cli find-duplicates --json ~/Pictures > groups.json\n")
        + QString::fromLatin1(kPhotoEncoding) + tail;
}

} // namespace Cli
