/*
 * Turns the argument list into a Request in two stages. CLI11 first sorts the words: flags are
 * written straight into the Request, while values land as raw strings in Typed. convert() then
 * checks those strings, in a fixed order of sides, numbers and naming, and stores the converted
 * values. Each convert function returns an empty string on success or one line saying what is
 * wrong; the first such line ends the work and becomes Request::error. The Request may be partly
 * filled at that point, so callers must look at error before using the other fields.
 */
#include "CliOptions.h"

#include "platform/foundation/FilePath.h"

#include <CLI/CLI.hpp>

#include <QRegularExpression>

#include <cmath>
#include <string>
#include <vector>

namespace Cli {

namespace {

struct CommandInfo {
    Command command;
    const char* name;
};
// The single source of command names: parse() registers subcommands from it and tests the first
// word against it, and commandName() reads it backwards. Command::None has no row, so its name
// falls back to the program's own.
constexpr CommandInfo kCommands[] = {
    {Command::CompressPhotos, "compress-photos"},
    {Command::ResizePhoto, "resize-photo"},
    {Command::CompressVideo, "compress-video"},
    {Command::ResizeVideo, "resize-video"},
    {Command::FindDuplicates, "find-duplicates"},
};

// Arguments travel through CLI11 as their own bytes, so file names that are not UTF-8 survive.
QString text(const std::string& value)
{
    return FilePath::fromBytes(QByteArrayView(value.data(), qsizetype(value.size())));
}

// What CLI11 collects, as typed; checked and converted by convert().
struct Typed {
    // Plain strings, so CLI11 converts nothing and the error texts can quote the value as it was
    // typed.
    std::string output, quality, jobs, width, height, size, level, bitrate, crf, suffix, name, progress;
    std::vector<std::string> inputs;
};

// Whether the option `name` was given to `sub` (false when `sub` has no such option).
bool given(const CLI::App& sub, const std::string& name)
{
    const CLI::Option* option = sub.get_option_no_throw(name);
    return option && option->count() > 0;
}

// A positive side: ASCII digits only, 1..kMaxSide.
std::optional<int> sideValue(const QString& value)
{
    // At most nine digits, so the largest match, 999999999, still fits an int and toInt() cannot
    // overflow; the range test below then narrows it.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(value).hasMatch())
        return std::nullopt;
    const int side = value.toInt();
    if (side < 1 || side > kMaxSide)
        return std::nullopt;
    return side;
}

// Fills width and height from either the two single options or --size. The tuples hold pointers,
// so the loop writes directly into the request. A side that was not typed stays empty.
QString convertSides(Request& request, const Typed& typed, const CLI::App& sub)
{
    for (const auto& [name, value, side] : {std::tuple {"--width", &typed.width, &request.width},
                                            std::tuple {"--height", &typed.height, &request.height}}) {
        if (!given(sub, name))
            continue;
        *side = sideValue(text(*value));
        // The typed text is the last arg(), so a "%1" inside it is not taken for a placeholder by
        // a later substitution. The other messages keep this order too.
        if (!*side)
            return QStringLiteral("%1 takes a whole number of pixels from 1 to %2, not '%3'").arg(name).arg(kMaxSide).arg(text(*value));
    }
    if (given(sub, "--size")) {
        // The loop above has already stored any single side, so a filled width or height here
        // means that both forms were typed.
        if (request.width || request.height)
            return QStringLiteral("--size cannot be combined with --width or --height");
        static const QRegularExpression form(QStringLiteral("^([0-9]+)[xX]([0-9]+)$"));
        const QRegularExpressionMatch match = form.match(text(typed.size));
        // For "1280x720" the captures are "1280" and "720". Text of another shape leaves both
        // sides empty, and "0x720" leaves the width empty, so one test below catches both cases.
        request.width = match.hasMatch() ? sideValue(match.captured(1)) : std::nullopt;
        request.height = match.hasMatch() ? sideValue(match.captured(2)) : std::nullopt;
        if (!request.width || !request.height)
            return QStringLiteral("--size takes WIDTHxHEIGHT in pixels (for example 1280x720), each side 1 to %1, not '%2'")
                .arg(kMaxSide).arg(text(typed.size));
    }
    return {};
}

// Options that the command does not have count as not given, so this runs for every command and
// leaves their defaults alone.
QString convertNumbers(Request& request, const Typed& typed, const CLI::App& sub)
{
    if (given(sub, "--quality")) {
        bool ok = false;
        const double quality = text(typed.quality).toDouble(&ok);
        if (!ok || !std::isfinite(quality) || quality < 0 || quality > 1)
            return QStringLiteral("--quality takes a number from 0 to 1, not '%1'").arg(text(typed.quality));
        request.quality = quality;
    }
    if (given(sub, "--jobs")) {
        bool ok = false;
        // Left at 0, meaning one per core, when the option is absent. A typed 0 is refused, as is
        // text that is not a number.
        request.jobs = text(typed.jobs).toInt(&ok);
        if (!ok || request.jobs < 1 || request.jobs > 1024)
            return QStringLiteral("-j takes a number of jobs from 1 to 1024, not '%1'").arg(text(typed.jobs));
    }
    if (given(sub, "--bitrate")) {
        // Bits per second, or with a k or M suffix (768k, 2M).
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})([kKmM]?)$"));
        const QRegularExpressionMatch match = form.match(text(typed.bitrate));
        // "768k" gives 768 * 1000 = 768000 and "2M" gives 2000000. The largest match, 999999999M,
        // is just under 10^15 and fits 64 bits. Without a match the unit and the result are 0,
        // which the lower limit below rejects.
        const std::int64_t unit = !match.hasMatch() ? 0 : match.captured(2).isEmpty() ? 1 : match.captured(2).toLower() == "k" ? 1000 : 1'000'000;
        const std::int64_t bits = match.hasMatch() ? match.captured(1).toLongLong() * unit : 0;
        if (bits < 50'000 || bits > 200'000'000)
            return QStringLiteral("--bitrate takes bits per second from 50k to 200M (768k is the default), not '%1'").arg(text(typed.bitrate));
        request.bitrate = bits;
    }
    if (given(sub, "--crf")) {
        bool ok = false;
        const int crf = text(typed.crf).toInt(&ok);
        if (!ok || crf < 0 || crf > 51)
            return QStringLiteral("--crf takes a whole number from 0 to 51, not '%1'").arg(text(typed.crf));
        // Asks whether --bitrate was typed, not what it holds, because request.bitrate has a
        // default and is never empty.
        if (given(sub, "--bitrate"))
            return QStringLiteral("--crf cannot be combined with --bitrate");
        request.crf = crf;
    }
    return {};
}

// Stores the output options and rejects combinations that contradict each other. The tests depend
// on their order: typed but empty values are refused first, so that further down an empty string
// can only mean "not given".
QString convertNaming(Request& request, const Typed& typed, const CLI::App& sub)
{
    request.output = text(typed.output);
    request.suffix = text(typed.suffix);
    request.nameTemplate = text(typed.name);
    if (given(sub, "--output") && request.output.isEmpty())
        return QStringLiteral("-o needs a path");
    if (given(sub, "--suffix") && (request.suffix.isEmpty() || request.suffix.contains(QLatin1Char('/'))))
        return QStringLiteral("--suffix takes a text without '/', not '%1'").arg(request.suffix);
    if (given(sub, "--name")) {
        static const QRegularExpression fields(QStringLiteral("\\{(name|ext|w|h)\\}"));
        QString rest = request.nameTemplate;
        // What is left after removing the known fields must hold no brace. "{name}-{w}x{h}.{ext}"
        // leaves "-x." and passes; "{name}_{size}" leaves "_{size}" and is refused, which catches
        // misspelt fields.
        rest.remove(fields);
        if (request.nameTemplate.isEmpty() || rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
            return QStringLiteral("--name takes a file name made of text and {name}, {ext}, {w}, {h}, not '%1'").arg(request.nameTemplate);
    }
    if (!request.suffix.isEmpty() && !request.nameTemplate.isEmpty())
        return QStringLiteral("--suffix cannot be combined with --name");
    if (request.inPlace && (!request.output.isEmpty() || !request.suffix.isEmpty() || !request.nameTemplate.isEmpty()))
        return QStringLiteral("--in-place cannot be combined with -o, --suffix or --name");
    // A suffix or a name template does not replace -o; each command that writes files needs either
    // a destination or --in-place. find-duplicates has neither option and is exempt.
    if (request.command != Command::FindDuplicates && !request.inPlace && request.output.isEmpty())
        return QStringLiteral("%1 needs -o %2 (or --in-place)")
            .arg(commandName(request.command), request.command == Command::CompressPhotos ? QStringLiteral("DIR") : QStringLiteral("OUT"));
    return {};
}

// Runs the checks that need the chosen command. Requirements such as "needs --width" come after
// the conversions, so a badly typed value is reported as such and not as a missing one.
QString convert(Request& request, const Typed& typed, const CLI::App& sub)
{
    for (const std::string& input : typed.inputs)
        request.inputs << text(input);
    // Help and version requests skip the checks, so "resize-photo --help" works without a size, a
    // file or an output.
    if (request.showHelp || request.showVersion)
        return {};
    if (typed.progress == "json")
        request.progress = Progress::Json;
    else if (typed.progress == "bar")
        request.progress = Progress::Bar;
    else if (typed.progress == "none")
        request.progress = Progress::None;
    else if (!typed.progress.empty())
        return QStringLiteral("--progress takes bar, json or none, not '%1'").arg(text(typed.progress));
    if (request.command == Command::FindDuplicates && given(sub, "--level")) {
        // The index found here is cast to ImageHashingQuality, so the names must stay in the
        // enum's numeric order: "medium" is found at 1 and becomes ImageHashingQuality(1). An
        // index of 4 means no match, so the 4s must follow the length of the array.
        static const char* const names[] = {"low", "medium", "high", "highest"};
        int level = 0;
        while (level < 4 && typed.level != names[level])
            ++level;
        if (level == 4)
            return QStringLiteral("--level takes low, medium, high or highest, not '%1'").arg(text(typed.level));
        request.level = ImageHashingQuality(level);
    }
    if (QString error = convertSides(request, typed, sub); !error.isEmpty())
        return error;
    if (QString error = convertNumbers(request, typed, sub); !error.isEmpty())
        return error;
    if (QString error = convertNaming(request, typed, sub); !error.isEmpty())
        return error;
    // One side is enough; the other then stays empty in the request.
    const bool resizes = request.command == Command::ResizePhoto || request.command == Command::ResizeVideo;
    if (resizes && !request.width && !request.height)
        return QStringLiteral("%1 needs --width, --height or --size").arg(commandName(request.command));
    if (request.inputs.isEmpty())
        return QStringLiteral("%1 needs at least one %2").arg(commandName(request.command),
                                                              request.command == Command::FindDuplicates ? QStringLiteral("DIR") : QStringLiteral("FILE"));
    return {};
}

// CLI11's own message, in one line and in our words where it has a usual form.
QString parseErrorText(const CLI::ParseError& error)
{
    QString message = QString::fromStdString(error.what()).simplified();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // CLI11 lists the leftover words after "expected: ". From "--foo bar" only "--foo" is
        // kept, and its leading dash decides between the two messages. If the wording does not
        // match, the whole message is quoted.
        static const QRegularExpression extras(QStringLiteral("expected: (.*)$"));
        const QRegularExpressionMatch match = extras.match(message);
        const QString first = match.hasMatch() ? match.captured(1).section(QLatin1Char(' '), 0, 0) : message;
        if (first.startsWith(QLatin1Char('-')))
            return QStringLiteral("unknown option '%1'").arg(first);
        return QStringLiteral("unexpected argument '%1'").arg(first);
    }
    return message;
}

// Registered once, on the main app; parse() makes the subcommands fall through to it, which is why
// these also work after the command. CLI11 keeps references to the fields, so request and typed
// must outlive the parsing.
void addCommonOptions(CLI::App& app, Request& request, Typed& typed)
{
    app.add_flag("-h,--help", request.showHelp);
    app.add_flag("--version", request.showVersion);
    app.add_flag("-q,--quiet", request.quiet);
    app.add_flag("-v,--verbose", request.verbose);
    app.add_flag("-f,--force", request.force);
    app.add_flag("-n,--dry-run", request.dryRun);
    app.add_flag("--json", request.json);
    app.add_option("--progress", typed.progress);
}

// Registers just the options that fit the command, so that CLI11 itself reports the others as
// unknown. The subcommands share the same Typed fields, which works because at most one of them is
// parsed.
void addCommandOptions(CLI::App& sub, Command command, Request& request, Typed& typed)
{
    const bool photo = command == Command::CompressPhotos || command == Command::ResizePhoto;
    const bool video = command == Command::CompressVideo || command == Command::ResizeVideo;
    if (command != Command::FindDuplicates) {
        sub.add_option("-o,--output", typed.output);
        sub.add_option("--suffix", typed.suffix);
        sub.add_option("--name", typed.name);
        sub.add_flag("--in-place", request.inPlace);
        sub.add_flag("--skip-larger", request.skipLarger);
        sub.add_flag("--keep-metadata", request.keepMetadata);
    }
    sub.add_flag("-r,--recursive", request.recursive);
    if (photo) {
        sub.add_option("--quality", typed.quality);
        sub.add_option("-j,--jobs", typed.jobs);
    }
    if (video) {
        sub.add_option("--bitrate", typed.bitrate);
        sub.add_option("--crf", typed.crf);
    }
    if (command == Command::ResizePhoto || command == Command::ResizeVideo) {
        sub.add_option("--width", typed.width);
        sub.add_option("--height", typed.height);
        sub.add_option("--size", typed.size);
    }
    if (command == Command::FindDuplicates) {
        sub.add_option("--level", typed.level);
        sub.add_flag("--videos", request.videos);
    }
    // No dashes in the name makes this positional. It is not marked required, so that an empty
    // list reaches convert(), which words the error and lets --help pass.
    sub.add_option("inputs", typed.inputs);
}

} // namespace

// An optional tells a typed 0 from no value at all. With nothing typed, resize-photo gets 0.95 and
// the other commands 0.25.
double Request::photoQuality() const
{
    return quality.value_or(command == Command::ResizePhoto ? kResizedJpegQuality : kDefaultQuality);
}

Request parse(const QStringList& arguments)
{
    Request request;
    Typed typed;
    CLI::App app("tessarin-cli", "tessarin-cli");
    // Removes CLI11's built-in help flag before our own "-h,--help" is added: the names would
    // clash, and the built-in one ends parsing with an exception instead of setting showHelp.
    app.set_help_flag();
    app.allow_extras(false);
    addCommonOptions(app, request, typed);
    std::vector<std::pair<CLI::App*, Command>> subs;
    for (const CommandInfo& info : kCommands) {
        CLI::App* sub = app.add_subcommand(info.name);
        // Lets an option that the subcommand does not know go up to the main app, so
        // "compress-photos -q" finds the common -q.
        sub->fallthrough();
        addCommandOptions(*sub, info.command, request, typed);
        subs.emplace_back(sub, info.command);
    }
    // Zero is allowed so that a bare --help or --version parses; a missing command is reported
    // further down.
    app.require_subcommand(0, 1);

    std::vector<std::string> argv;   // CLI11 takes the arguments last first
    for (auto it = arguments.crbegin(); it != arguments.crend(); ++it)
        argv.push_back(FilePath::toBytes(*it).toStdString());
    // A first word that is neither an option nor a command.
    if (!arguments.isEmpty() && !arguments.front().startsWith(QLatin1Char('-'))) {
        // Done before CLI11 runs, to name the mistake as an unknown command. When an option comes
        // first, as in "-q foo", this test is skipped and parseErrorText() reports "foo" as an
        // unexpected argument.
        const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                        [&](const CommandInfo& info) { return arguments.front() == QLatin1String(info.name); });
        if (known == std::end(kCommands)) {
            request.error = QStringLiteral("unknown command '%1'").arg(arguments.front());
            return request;
        }
    }
    try {
        app.parse(argv);
    } catch (const CLI::ParseError& error) {
        request.error = parseErrorText(error);
        return request;
    }
    const CLI::App* chosen = nullptr;
    for (const auto& [sub, command] : subs) {
        if (sub->parsed()) {
            request.command = command;
            chosen = sub;
        }
    }
    if (!chosen) {
        if (!request.showHelp && !request.showVersion)
            request.error = QStringLiteral("no command given");
        return request;
    }
    request.error = convert(request, typed, *chosen);
    return request;
}

QString commandName(Command command)
{
    for (const CommandInfo& info : kCommands)
        if (info.command == command)
            return QLatin1String(info.name);
    return QStringLiteral("tessarin-cli");
}

} // namespace Cli
