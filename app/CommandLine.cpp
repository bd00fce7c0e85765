/*
 * Turns the argument list into a ParsedCommandLine and builds the matching help text. Both go
 * through addOptions(), so the parser and the help cannot list different options. Options meant
 * for Qt are unknown to the parser: they are let through when nothing else is unknown, and
 * fileArguments() then takes their values back out of the positional list. Problems come back as
 * text in `error`; nothing is printed here and nothing exits.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

namespace {

const QStringList kAccessValues = {"authorized", "denied", "restricted", "not-determined"};

// Options the Qt platform itself reads; they may be passed through.
bool isQtOption(const QString& name)
{
    static const QStringList names = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "style", "stylesheet", "reverse", "widgetcount", "display", "geometry", "session", "graphicssystem", "nograb", "dograb", "sync"};
    return names.contains(name);
}

// Qt options that take the next argument as their value ("-platform offscreen").
bool isQtValueOption(const QString& argument)
{
    static const QStringList names = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "style", "stylesheet", "display", "geometry", "session", "graphicssystem"};
    QString name = argument;
    // All leading dashes go, so -platform and --platform match alike.
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    // With an equals sign, as in -platform=offscreen, the value sits in the same argument, so the
    // next one is a real file and must stay.
    return argument.startsWith(QLatin1Char('-')) && !name.contains(QLatin1Char('=')) && names.contains(name);
}

// The file arguments: the positional ones, less the values of Qt's own options.
QStringList fileArguments(const QStringList& arguments, const QStringList& positional)
{
    QStringList files = positional;
    bool afterDoubleDash = false;
    // Starts at 1 to skip the program name and stops one short of the end, because the last
    // argument has no value after it.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        // After "--" everything is positional, so a "-platform" there is a file name and takes no
        // value.
        if (arguments.at(i) == QLatin1String("--"))
            afterDoubleDash = true;
        if (!afterDoubleDash && isQtValueOption(arguments.at(i)))
            files.removeOne(arguments.at(i + 1));
    }
    return files;
}

void addOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Tessarin: compress and resize photos and videos, and find duplicates, in your photo library."));
    // By default Qt would split -platform into the short options p, l, a and so on, and
    // isQtOption() would not see the whole name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("ui-test"), QStringLiteral("Read automation commands (JSON lines) on standard input and answer on standard output.")});
    parser.addOption({QStringLiteral("sandbox"), QStringLiteral("Keep everything the app writes (documents, settings, caches, trash, the library unless --library) under <dir>."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("library"), QStringLiteral("Use the media files in <dir> as the photo library (default: your Pictures folder)."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("demo"), QStringLiteral("Fill the sandbox's library with generated demo photos and videos at first start.")});
    parser.addOption({QStringLiteral("photos-access"), QStringLiteral("Preset photo library access: authorized, denied, restricted or not-determined."), QStringLiteral("status")});
    parser.addPositionalArgument(QStringLiteral("files"),
        QStringLiteral("Photos or videos to open: photos in Compress Photos or Resize Photo, a video in Compress Video or Resize Video (you choose). They are not added to the library."),
        QStringLiteral("[files...]"));
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine result;
    QCommandLineParser parser;
    addOptions(parser);
    // parse() leaves errors to the caller, where process() would print them and exit.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // An option without its value also makes parse() fail, but with no unknown names; the
        // isEmpty() test keeps that case an error.
        const bool onlyQt = !unknown.isEmpty() && std::all_of(unknown.begin(), unknown.end(), isQtOption);
        if (!onlyQt) {
            result.error = parser.errorText();
            return result;
        }
    }
    result.showHelp = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    result.showVersion = parser.isSet(QStringLiteral("version"));
    result.options.uiTest = parser.isSet(QStringLiteral("ui-test"));
    result.options.demo = parser.isSet(QStringLiteral("demo"));
    result.options.sandbox = parser.value(QStringLiteral("sandbox"));
    result.options.library = parser.value(QStringLiteral("library"));
    result.files = fileArguments(arguments, parser.positionalArguments());
    // An empty value, as in "--sandbox=", gets past the parser. isSet() tells it from an option
    // that was not given, which reads as an empty string too.
    if (parser.isSet(QStringLiteral("sandbox")) && result.options.sandbox.isEmpty())
        result.error = QStringLiteral("--sandbox needs a folder");
    if (parser.isSet(QStringLiteral("library")) && result.options.library.isEmpty())
        result.error = QStringLiteral("--library needs a folder");
    if (parser.isSet(QStringLiteral("photos-access"))) {
        const QString access = parser.value(QStringLiteral("photos-access"));
        // The match is exact, including case: "Authorized" is refused. When several of these
        // checks fail, the last one's message is kept.
        if (!kAccessValues.contains(access))
            result.error = QStringLiteral("--photos-access must be one of %1").arg(kAccessValues.join(", "));
        else
            result.options.photosAccess = access;
    }
    return result;
}

QString commandLineHelp()
{
    QCommandLineParser parser;
    addOptions(parser);
    QString text = parser.helpText();
    // The first line names the program as the user calls it.
    const qsizetype endOfFirstLine = text.indexOf('\n');
    // Qt's own usage line is cut off up to, but not including, its line break, so the rest still
    // starts on a new line. The -1 for no break is handled apart because mid(-1) would return the
    // whole text.
    return QStringLiteral("Usage: tessarin [options] [files...]") + (endOfFirstLine < 0 ? QString() : text.mid(endOfFirstLine));
}
