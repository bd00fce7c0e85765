// The command line of tessarin-cli: what each accepted command line asks for, and the one-line
// reason for each wrong one.
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

namespace {

// Splits on spaces and drops empty parts, so "" gives an empty list, the same as running the
// program with no arguments. There is no shell-like quoting: a quote mark stays part of its word,
// and a file name with a space in it cannot be written in these tables.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Each row states the full expected request, not just what its options change, so the rows also
// pin the defaults: with no option for them, jobs is 0, the level is High and the four flags are
// false.
TEST(CliOptions, AcceptedCommandLines)
{
    struct Case {
        const char* line;
        Cli::Command command;
        // Without --quality a resize-photo row expects 0.95 and the rows of the other commands
        // expect 0.25, so the default depends on the command.
        double quality;
        // 0 means that no -j was given. It cannot be mistaken for a typed value, because "-j 0" is
        // refused, as the next test checks.
        int jobs;
        int width;    // 0: none
        int height;
        const char* output;
        // The separator works because no input name in the table contains '|'. Joining also makes
        // the order of the inputs part of the check.
        const char* inputs;   // joined by '|'
        ImageHashingQuality level;
        bool force, quiet, videos, json;
    };
    using C = Cli::Command;
    using L = ImageHashingQuality;
    // Besides the options themselves the rows vary how they are written: before the command, after
    // the file, as "--quality=1" or "--quality 0.6", as "-j4" or "-j 3", and with a capital X in
    // the size. After "--" a word that starts with a dash is an input, so "-- -dash.jpg" gives the
    // file "-dash.jpg".
    const Case cases[] = {
        {"compress-photos -o out a.jpg b.png", C::CompressPhotos, 0.25, 0, 0, 0, "out", "a.jpg|b.png", L::High, false, false, false, false},
        {"compress-photos --quality 0.6 -j 3 -o out a.jpg", C::CompressPhotos, 0.6, 3, 0, 0, "out", "a.jpg", L::High, false, false, false, false},
        {"--force compress-photos --quality=1 --output=dir a.jpg -q", C::CompressPhotos, 1.0, 0, 0, 0, "dir", "a.jpg", L::High, true, true, false, false},
        {"compress-photos -o out -- -dash.jpg", C::CompressPhotos, 0.25, 0, 0, 0, "out", "-dash.jpg", L::High, false, false, false, false},
        {"resize-photo --width 640 -o small.png big.jpg", C::ResizePhoto, 0.95, 0, 640, 0, "small.png", "big.jpg", L::High, false, false, false, false},
        {"resize-photo --height 480 -o s.jpg b.jpg", C::ResizePhoto, 0.95, 0, 0, 480, "s.jpg", "b.jpg", L::High, false, false, false, false},
        {"resize-photo --size 300x200 --quality 0.5 -o s.jpg b.jpg", C::ResizePhoto, 0.5, 0, 300, 200, "s.jpg", "b.jpg", L::High, false, false, false, false},
        {"resize-photo --width 30 --height 20 -o s.jpg b.jpg", C::ResizePhoto, 0.95, 0, 30, 20, "s.jpg", "b.jpg", L::High, false, false, false, false},
        {"compress-video -o out.mp4 in.mov", C::CompressVideo, 0.25, 0, 0, 0, "out.mp4", "in.mov", L::High, false, false, false, false},
        {"resize-video --size 1280X720 -o out.mp4 in.mov", C::ResizeVideo, 0.25, 0, 1280, 720, "out.mp4", "in.mov", L::High, false, false, false, false},
        {"find-duplicates Pictures", C::FindDuplicates, 0.25, 0, 0, 0, "", "Pictures", L::High, false, false, false, false},
        {"find-duplicates --level low --videos --json a b", C::FindDuplicates, 0.25, 0, 0, 0, "", "a|b", L::Low, false, false, true, true},
        {"find-duplicates --level=highest a", C::FindDuplicates, 0.25, 0, 0, 0, "", "a", L::Highest, false, false, false, false},
        {"find-duplicates --level medium a", C::FindDuplicates, 0.25, 0, 0, 0, "", "a", L::Medium, false, false, false, false},
        {"compress-photos -j4 -o out a.jpg", C::CompressPhotos, 0.25, 4, 0, 0, "out", "a.jpg", L::High, false, false, false, false},
        {"resize-video --width 640 -o dir a.mov b.mkv c.mp4", C::ResizeVideo, 0.25, 0, 640, 0, "dir", "a.mov|b.mkv|c.mp4", L::High, false, false, false, false},
        {"compress-photos --json -o out a.jpg", C::CompressPhotos, 0.25, 0, 0, 0, "out", "a.jpg", L::High, false, false, false, true},
    };
    for (const Case& c : cases) {
        // The trace puts the command line into every failure message of this row, since the line
        // number is the same for all rows.
        SCOPED_TRACE(c.line);
        const Cli::Request request = Cli::parse(words(c.line));
        // The other fields are worth comparing only when parsing succeeded. A failure here leaves
        // the whole test, so the rows after it are not run.
        ASSERT_EQ(request.error, QString());
        EXPECT_EQ(request.command, c.command);
        // Quality is read through photoQuality() because that is where the default of the command
        // shows. The comparison allows a few units in the last place, so a value read from text,
        // such as 0.6, need not match the literal bit for bit.
        EXPECT_DOUBLE_EQ(request.photoQuality(), c.quality);
        EXPECT_EQ(request.jobs, c.jobs);
        // An absent width becomes 0 here. That hides nothing, as --width 0 is an error and would
        // have stopped at the check above.
        EXPECT_EQ(request.width.value_or(0), c.width);
        EXPECT_EQ(request.height.value_or(0), c.height);
        // Qt treats a null and an empty string as equal, so "" in the table matches an output that
        // was never set.
        EXPECT_EQ(request.output, QString::fromUtf8(c.output));
        EXPECT_EQ(request.inputs.join(QLatin1Char('|')), QString::fromUtf8(c.inputs));
        EXPECT_EQ(request.level, c.level);
        EXPECT_EQ(request.force, c.force);
        EXPECT_EQ(request.quiet, c.quiet);
        EXPECT_EQ(request.videos, c.videos);
        EXPECT_EQ(request.json, c.json);
    }
}

// Each row should fail for one reason only, so when adding one keep the rest of the line valid.
// For example, the resize-photo row with --quality 2 also gives a width, an output and an input,
// so that only the quality is wrong.
TEST(CliOptions, WrongCommandLinesSayWhy)
{
    struct Case {
        const char* line;
        // A fragment that must occur somewhere in the message. It must not be empty, because every
        // string contains the empty string and the row would then pass whatever the parser did.
        const char* reasonPart;
    };
    // Several rows sit just past a limit: --crf 52 where 51 is the highest, --height 65501, and
    // --size 0x20 with one side zero. "--width -5" shows that the word after an option is taken as
    // its value even if it starts with a dash: the complaint is about the pixels, not about an
    // unknown option. A bare -o at the end is reported under its long name, --output.
    const Case cases[] = {
        {"", "no command"},
        {"shrink -o x a.jpg", "unknown command 'shrink'"},
        {"compress-photos a.jpg", "needs -o DIR"},
        {"compress-photos -o out", "at least one FILE"},
        {"compress-photos --quality 1.5 -o out a.jpg", "--quality takes a number from 0 to 1"},
        {"resize-photo --quality 2 --width 5 -o out a.jpg", "--quality takes a number from 0 to 1"},
        {"compress-photos --quality abc -o out a.jpg", "--quality takes a number from 0 to 1"},

        {"compress-photos -j 0 -o out a.jpg", "-j takes a number of jobs"},
        {"compress-photos --width 10 -o out a.jpg", "unknown option '--width'"},
        {"compress-photos --bogus -o out a.jpg", "unknown option '--bogus'"},
        {"compress-photos -o", "--output"},
        {"resize-photo -o s.jpg b.jpg", "needs --width, --height or --size"},
        {"resize-photo --width 0 -o s.jpg b.jpg", "--width takes a whole number of pixels"},
        {"resize-photo --width -5 -o s.jpg b.jpg", "--width takes a whole number of pixels"},
        {"resize-photo --height 65501 -o s.jpg b.jpg", "--height takes a whole number of pixels"},
        {"resize-photo --width 1.5 -o s.jpg b.jpg", "--width takes a whole number of pixels"},
        {"resize-photo --size 300 -o s.jpg b.jpg", "--size takes WIDTHxHEIGHT"},
        {"resize-photo --size 0x20 -o s.jpg b.jpg", "--size takes WIDTHxHEIGHT"},
        {"resize-photo --size 30x20 --width 5 -o s.jpg b.jpg", "--size cannot be combined"},
        {"compress-video -o out.mp4", "at least one FILE"},
        {"compress-video --width 30 -o out.mp4 a.mov", "unknown option '--width'"},
        {"resize-video --width 30 a.mov", "needs -o OUT (or --in-place)"},
        {"compress-video --bitrate 10 -o o.mp4 a.mov", "--bitrate takes bits per second"},
        {"compress-video --bitrate 3X -o o.mp4 a.mov", "--bitrate takes bits per second"},
        {"compress-video --crf 52 -o o.mp4 a.mov", "--crf takes a whole number from 0 to 51"},
        {"compress-video --crf 20 --bitrate 1M -o o.mp4 a.mov", "--crf cannot be combined with --bitrate"},
        {"compress-photos --quality 0.5 --crf 20 -o o a.jpg", "unknown option '--crf'"},
        {"compress-photos --in-place -o out a.jpg", "--in-place cannot be combined"},
        {"compress-photos --suffix _s --name '{name}.jpg' -o out a.jpg", "--suffix cannot be combined with --name"},
        {"compress-photos --name {nom}.jpg -o out a.jpg", "--name takes a file name made of"},
        {"compress-photos --name sub/{name}.jpg -o out a.jpg", "--name takes a file name made of"},
        {"compress-photos --suffix a/b -o out a.jpg", "--suffix takes a text without '/'"},
        {"compress-photos --progress=fancy -o out a.jpg", "--progress takes bar, json or none"},
        {"find-duplicates", "at least one DIR"},
        {"find-duplicates --level extreme a", "--level takes low, medium, high or highest"},
        {"find-duplicates -o out a", "unknown option '-o'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Cli::Request request = Cli::parse(words(c.line));
        // A command line that is wrongly accepted fails here too, since its error is empty and
        // contains no reason. The check does not stop the test, so one run shows all the rows that
        // differ.
        EXPECT_TRUE(request.error.contains(QString::fromUtf8(c.reasonPart))) << qPrintable(request.error);
    }
}

// Asking for help lifts the demands made elsewhere: "resize-video --help" has no size, no output
// and no input, and still parses without an error.
TEST(CliOptions, HelpAndVersionNeedNothingElse)
{
    struct Case {
        const char* line;
        bool help, version;
        // The command is kept when help is asked for after it, so that helpText() can be called
        // for that command. Without a command it stays None.
        Cli::Command command;
    };
    const Case cases[] = {
        {"--help", true, false, Cli::Command::None},
        {"-h", true, false, Cli::Command::None},
        {"--version", false, true, Cli::Command::None},
        {"resize-video --help", true, false, Cli::Command::ResizeVideo},
        {"compress-photos -h", true, false, Cli::Command::CompressPhotos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Cli::Request request = Cli::parse(words(c.line));
        EXPECT_EQ(request.error, QString());
        EXPECT_EQ(request.showHelp, c.help);
        EXPECT_EQ(request.showVersion, c.version);
        EXPECT_EQ(request.command, c.command);
        // helpText() is called with None as well as with a command, and the text has to begin with
        // the same usage line in both cases.
        if (c.help) {
            EXPECT_TRUE(Cli::helpText(request.command).startsWith(QStringLiteral("Usage: tessarin-cli")));
        }
    }
}

// Covers the options that the first table leaves out. Its rows also pin their defaults: flags off,
// empty suffix and template, automatic progress, the default bitrate and no crf.
TEST(CliOptions, OutputsAndRunOptions)
{
    struct Case {
        const char* line;
        bool recursive, dryRun, inPlace, skipLarger, keepMetadata;
        const char* suffix;
        // The template is expected exactly as typed, with its placeholders still in it. Parsing
        // checks the template but does not fill it in.
        const char* nameTemplate;
        Cli::Progress progress;
        // The suffixes are decimal: 2M is 2'000'000 and 500k is 500'000, not multiples of 1024.
        std::int64_t bitrate;
        // -1 is used instead of 0 because 0 lies within the range that --crf accepts.
        int crf;   // -1: none
    };
    using P = Cli::Progress;
    // The in-place row has no -o and is still accepted, whereas the table of wrong lines refuses
    // the two together. In the last row the bitrate keeps its default beside crf 28, so code that
    // reads a request has to look at crf to know that one was asked for.
    const Case cases[] = {
        {"compress-photos -r -n -o out dir", true, true, false, false, false, "", "", P::Auto, Cli::kDefaultBitrate, -1},
        {"--dry-run compress-photos --in-place a.jpg", false, true, true, false, false, "", "", P::Auto, Cli::kDefaultBitrate, -1},
        {"compress-photos --skip-larger --keep-metadata --suffix _s -o out a.jpg", false, false, false, true, true, "_s", "", P::Auto, Cli::kDefaultBitrate, -1},
        {"resize-photo --width 9 --name {name}_{w}x{h}.{ext} -o out a.jpg --progress=json", false, false, false, false, false, "", "{name}_{w}x{h}.{ext}", P::Json, Cli::kDefaultBitrate, -1},
        {"compress-video --bitrate 2M -o o.mp4 a.mov --progress none", false, false, false, false, false, "", "", P::None, 2'000'000, -1},
        {"compress-video --bitrate 500k -o o.mp4 a.mov", false, false, false, false, false, "", "", P::Auto, 500'000, -1},
        {"resize-video --crf 28 --height 360 -o o.mp4 a.mov", false, false, false, false, false, "", "", P::Auto, Cli::kDefaultBitrate, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Cli::Request request = Cli::parse(words(c.line));
        // As in the first test, a parse error ends the test, since the fields of a refused command
        // line are not described by the table.
        ASSERT_EQ(request.error, QString());
        EXPECT_EQ(request.recursive, c.recursive);
        EXPECT_EQ(request.dryRun, c.dryRun);
        EXPECT_EQ(request.inPlace, c.inPlace);
        EXPECT_EQ(request.skipLarger, c.skipLarger);
        EXPECT_EQ(request.keepMetadata, c.keepMetadata);
        EXPECT_EQ(request.suffix, QString::fromUtf8(c.suffix));
        EXPECT_EQ(request.nameTemplate, QString::fromUtf8(c.nameTemplate));
        EXPECT_EQ(request.progress, c.progress);
        EXPECT_EQ(request.bitrate, c.bitrate);
        // An absent crf becomes -1, which no accepted command line can produce.
        EXPECT_EQ(request.crf.value_or(-1), c.crf);
    }
}

} // namespace
