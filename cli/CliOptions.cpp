#include "CliOptions.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace Cli {

namespace {

struct CommandInfo {
    Command command;
    const char* name;
};
constexpr CommandInfo kCommands[] = {
    {Command::CompressPhotos, "compress-photos"},
    {Command::ResizePhoto, "resize-photo"},
    {Command::CompressVideo, "compress-video"},
    {Command::ResizeVideo, "resize-video"},
    {Command::FindDuplicates, "find-duplicates"},
};

Command commandNamed(const QString& name)
{
    for (const CommandInfo& info : kCommands)
        if (name == QLatin1String(info.name))
            return info.command;
    return Command::None;
}

// The options and whether each takes a value; short forms map to their long names.
struct OptionInfo {
    const char* name;
    const char* shortName;
    bool takesValue;
};
constexpr OptionInfo kOptions[] = {
    {"--help", "-h", false},    {"--version", nullptr, false}, {"--quiet", "-q", false},
    {"--verbose", "-v", false}, {"--force", "-f", false},      {"--output", "-o", true},
    {"--quality", nullptr, true}, {"--jobs", "-j", true},      {"--width", nullptr, true},
    {"--height", nullptr, true}, {"--size", nullptr, true},    {"--level", nullptr, true},
    {"--videos", nullptr, false}, {"--json", nullptr, false},
};

const OptionInfo* optionNamed(const QString& name)
{
    for (const OptionInfo& option : kOptions)
        if (name == QLatin1String(option.name) || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    return nullptr;
}

// A positive side: ASCII digits only, 1..kMaxSide.
std::optional<int> sideValue(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > kMaxSide)
        return std::nullopt;
    return value;
}

// Which options each command takes, beyond the common ones.
QSet<QString> optionsOf(Command command)
{
    switch (command) {
    case Command::CompressPhotos:
        return {QStringLiteral("--output"), QStringLiteral("--quality"), QStringLiteral("--jobs")};
    case Command::ResizePhoto:
    case Command::ResizeVideo:
        return {QStringLiteral("--output"), QStringLiteral("--width"), QStringLiteral("--height"), QStringLiteral("--size")};
    case Command::CompressVideo:
        return {QStringLiteral("--output")};
    case Command::FindDuplicates:
        return {QStringLiteral("--level"), QStringLiteral("--videos"), QStringLiteral("--json")};
    case Command::None:
        break;
    }
    return {};
}

QString applyValue(Request& request, const QString& option, const QString& value)
{
    if (option == QLatin1String("--output")) {
        if (value.isEmpty())
            return QStringLiteral("-o needs a path");
        request.output = value;
    } else if (option == QLatin1String("--quality")) {
        bool ok = false;
        const double quality = value.toDouble(&ok);
        if (!ok || !std::isfinite(quality) || quality < 0 || quality > 1)
            return QStringLiteral("--quality takes a number from 0 to 1 (0.25 is the default), not '%1'").arg(value);
        request.quality = quality;
    } else if (option == QLatin1String("--jobs")) {
        bool ok = false;
        const int jobs = value.toInt(&ok);
        if (!ok || jobs < 1 || jobs > 1024)
            return QStringLiteral("-j takes a number of jobs from 1 to 1024, not '%1'").arg(value);
        request.jobs = jobs;
    } else if (option == QLatin1String("--width") || option == QLatin1String("--height")) {
        const std::optional<int> side = sideValue(value);
        if (!side)
            return QStringLiteral("%1 takes a whole number of pixels from 1 to %2, not '%3'").arg(option).arg(kMaxSide).arg(value);
        (option == QLatin1String("--width") ? request.width : request.height) = side;
    } else if (option == QLatin1String("--size")) {
        static const QRegularExpression form(QStringLiteral("^([0-9]+)[xX]([0-9]+)$"));
        const QRegularExpressionMatch match = form.match(value);
        const std::optional<int> width = match.hasMatch() ? sideValue(match.captured(1)) : std::nullopt;
        const std::optional<int> height = match.hasMatch() ? sideValue(match.captured(2)) : std::nullopt;
        if (!width || !height)
            return QStringLiteral("--size takes WIDTHxHEIGHT in pixels (for example 1280x720), each side 1 to %1, not '%2'").arg(kMaxSide).arg(value);
        request.width = width;
        request.height = height;
    } else if (option == QLatin1String("--level")) {
        static const char* const names[] = {"low", "medium", "high", "highest"};
        for (int level = 0; level < 4; ++level) {
            if (value == QLatin1String(names[level])) {
                request.level = ImageHashingQuality(level);
                return {};
            }
        }
        return QStringLiteral("--level takes low, medium, high or highest, not '%1'").arg(value);
    }
    return {};
}

void applyFlag(Request& request, const QString& option)
{
    if (option == QLatin1String("--help"))
        request.showHelp = true;
    else if (option == QLatin1String("--version"))
        request.showVersion = true;
    else if (option == QLatin1String("--quiet"))
        request.quiet = true;
    else if (option == QLatin1String("--verbose"))
        request.verbose = true;
    else if (option == QLatin1String("--force"))
        request.force = true;
    else if (option == QLatin1String("--videos"))
        request.videos = true;
    else if (option == QLatin1String("--json"))
        request.json = true;
}

// The checks that need the whole command line.
QString checkRequest(const Request& request, const QSet<QString>& seen)
{
    const QSet<QString> allowed = optionsOf(request.command);
    for (const QString& option : seen) {
        if (!allowed.contains(option))
            return QStringLiteral("%1 does not take %2").arg(commandName(request.command), option);
    }
    if (seen.contains(QStringLiteral("--size")) && (seen.contains(QStringLiteral("--width")) || seen.contains(QStringLiteral("--height"))))
        return QStringLiteral("--size cannot be combined with --width or --height");
    if (allowed.contains(QStringLiteral("--output")) && request.output.isEmpty())
        return QStringLiteral("%1 needs -o %2").arg(commandName(request.command),
                                                     request.command == Command::CompressPhotos ? QStringLiteral("DIR") : QStringLiteral("OUT"));
    if (allowed.contains(QStringLiteral("--width")) && !request.width && !request.height)
        return QStringLiteral("%1 needs --width, --height or --size").arg(commandName(request.command));
    switch (request.command) {
    case Command::CompressPhotos:
        if (request.inputs.isEmpty())
            return QStringLiteral("compress-photos needs at least one FILE");
        break;
    case Command::FindDuplicates:
        if (request.inputs.isEmpty())
            return QStringLiteral("find-duplicates needs at least one DIR");
        break;
    default:
        if (request.inputs.size() != 1)
            return QStringLiteral("%1 takes exactly one FILE, not %2").arg(commandName(request.command)).arg(request.inputs.size());
        break;
    }
    return {};
}

} // namespace

Request parse(const QStringList& arguments)
{
    Request request;
    QSet<QString> seen;   // command options given (the common ones are not tracked)
    bool optionsEnded = false;
    QStringList operands;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            operands << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> inlineValue;
        if (argument.startsWith(QLatin1String("--")) && argument.contains(QLatin1Char('='))) {
            name = argument.section(QLatin1Char('='), 0, 0);
            inlineValue = argument.section(QLatin1Char('='), 1);
        }
        const OptionInfo* option = optionNamed(name);
        if (!option) {
            request.error = QStringLiteral("unknown option '%1'").arg(argument);
            return request;
        }
        const QString longName = QLatin1String(option->name);
        if (!option->takesValue) {
            if (inlineValue) {
                request.error = QStringLiteral("%1 takes no value").arg(longName);
                return request;
            }
            applyFlag(request, longName);
        } else {
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    request.error = QStringLiteral("%1 needs a value").arg(name);
                    return request;
                }
                inlineValue = arguments[++i];
            }
            request.error = applyValue(request, longName, *inlineValue);
            if (!request.error.isEmpty())
                return request;
        }
        if (optionsOf(Command::CompressPhotos).contains(longName) || optionsOf(Command::ResizePhoto).contains(longName)
            || optionsOf(Command::FindDuplicates).contains(longName))
            seen.insert(longName);
    }

    if (!operands.isEmpty()) {
        request.command = commandNamed(operands.front());
        if (request.command == Command::None) {
            request.error = QStringLiteral("unknown command '%1'").arg(operands.front());
            return request;
        }
        operands.removeFirst();
    }
    request.inputs = operands;
    if (request.showHelp || request.showVersion)
        return request;
    if (request.command == Command::None) {
        request.error = QStringLiteral("no command given");
        return request;
    }
    request.error = checkRequest(request, seen);
    return request;
}

QString commandName(Command command)
{
    for (const CommandInfo& info : kCommands)
        if (info.command == command)
            return QLatin1String(info.name);
    return QStringLiteral("tessarin-cli");
}

QString helpText(Command command)
{
    const QString common = QStringLiteral(
        "\nCommon options:\n"
        "  -q, --quiet     no progress bar and no summary (error lines are still written)\n"
        "  -v, --verbose   also the engines' own diagnostic lines on standard error\n"
        "  -f, --force     replace output files that exist (never done otherwise)\n"
        "  -h, --help      this help; COMMAND --help for one command\n"
        "      --version   the version\n"
        "\nExit status: 0 all done, 1 some files failed (each named on standard error, the others done),\n"
        "2 wrong command line.\n");
    switch (command) {
    case Command::CompressPhotos:
        return QStringLiteral(
                   "Usage: tessarin-cli compress-photos [--quality Q] [-j N] -o DIR FILE...\n"
                   "Re-encodes each photo (JPEG, PNG, WebP, HEIC) as a JPEG, upright (its EXIF orientation applied),\n"
                   "at quality Q from 0 to 1 (default 0.25), into DIR/NAME.jpg. DIR is made when missing.\n"
                   "  --quality Q     JPEG quality, 0 (smallest) to 1 (best)\n"
                   "  -j, --jobs N    photos at once (default: one per processor core)\n"
                   "  -o, --output DIR  where the JPEGs go\n")
            + common;
    case Command::ResizePhoto:
        return QStringLiteral(
                   "Usage: tessarin-cli resize-photo (--width W | --height H | --size WxH) -o OUT FILE\n"
                   "Redraws the photo at a new size with Tessarin's Lanczos resampler, upright. Given one side, the\n"
                   "other keeps the photo's aspect ratio; given both (--width and --height, or --size), the photo is\n"
                   "drawn at exactly that size. OUT ending in .png keeps transparency; .jpg or .jpeg writes JPEG\n"
                   "at quality 0.95.\n")
            + common;
    case Command::CompressVideo:
        return QStringLiteral(
                   "Usage: tessarin-cli compress-video -o OUT FILE\n"
                   "Re-encodes the video into an MP4 file with H.264 video at 768 kbit/s (High profile, level 4.1,\n"
                   "a key frame at least every 30 frames) and AAC stereo audio at 80 kbit/s, 22050 Hz, keeping its\n"
                   "frame size and rotation. The video must have a sound track.\n")
            + common;
    case Command::ResizeVideo:
        return QStringLiteral(
                   "Usage: tessarin-cli resize-video (--width W | --height H | --size WxH) -o OUT FILE\n"
                   "Re-encodes the video as compress-video does, at a new frame size as the viewer sees it. Given\n"
                   "one side, the other keeps the aspect ratio; odd sides are rounded down to even.\n")
            + common;
    case Command::FindDuplicates:
        return QStringLiteral(
                   "Usage: tessarin-cli find-duplicates [--level low|medium|high|highest] [--videos] [--json] DIR...\n"
                   "Looks through the folders (and their subfolders; a FILE may be named too) for photos that look\n"
                   "alike, as the duplicate photo finder does, and writes one group per line: the paths of the\n"
                   "group, separated by tabs, in the order they were found.\n"
                   "  --level L   how alike: low (look-alikes), medium, high (copies, the default), highest\n"
                   "              (the same picture resized or re-encoded)\n"
                   "  --videos    look at videos instead of photos, compared by their still\n"
                   "  --json      write {\"groups\": [[path, ...], ...], \"errors\": [{\"path\":..., \"error\":...}]}\n")
            + common;
    case Command::None:
        break;
    }
    return QStringLiteral(
               "Usage: tessarin-cli [options] COMMAND [options] ARGS...\n"
               "Tessarin's photo and video engines for scripts.\n"
               "\nCommands:\n"
               "  compress-photos [--quality Q] [-j N] -o DIR FILE...   JPEGs at quality 0.25, upright\n"
               "  resize-photo (--width W | --height H | --size WxH) -o OUT FILE\n"
               "  compress-video -o OUT FILE                            H.264/AAC MP4 at 768 kbit/s\n"
               "  resize-video (--width W | --height H | --size WxH) -o OUT FILE\n"
               "  find-duplicates [--level L] [--videos] [--json] DIR...  groups of look-alike photos\n")
        + common;
}

} // namespace Cli
