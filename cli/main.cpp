// tessarin-cli: Tessarin's engines for scripts. Reads the command line, runs one command and
// exits with 0 (all done), 1 (some files failed), 2 (wrong command line) or 128 + the signal
// (Ctrl-C, SIGTERM).
#include "cli/CliOptions.h"
#include "cli/DuplicateCommand.h"
#include "cli/Interrupt.h"
#include "cli/PhotoCommands.h"
#include "cli/Terminal.h"
#include "cli/VideoCommands.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FilePath.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Where Qt's own messages go (libpng's warnings through Qt's PNG reader among them): the
// terminal with --verbose, nowhere otherwise, so that --quiet is quiet and no stray line lands
// in the middle of the progress bar.
std::function<void(const QString&)> g_qtMessages;

void onQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_qtMessages)
        g_qtMessages(message);
}

bool showsProgress(const Cli::Request& request)
{
    switch (request.progress) {
    case Cli::Progress::Json:
    case Cli::Progress::Bar: return true;
    case Cli::Progress::None: return false;
    case Cli::Progress::Auto: break;
    }
    return Terminal::wantsProgress(request.quiet);
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t startNs = AtomicFile::nowNs();
    qInstallMessageHandler(onQtMessage);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << FilePath::fromBytes(argv[i]);   // file names are bytes; options are ASCII
    const Cli::Request request = Cli::parse(arguments);
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "tessarin-cli: %s\nTry 'tessarin-cli --help'.\n", qPrintable(request.error));
        return 2;
    }
    if (request.showHelp) {
        std::fputs(qPrintable(Cli::helpText(request.command)), stdout);
        return 0;
    }
    if (request.showVersion) {
        std::puts("tessarin-cli " TESSARIN_VERSION);
        return 0;
    }

    // The main queue (transcoder progress and completion) runs on this application's loop.
    QCoreApplication application(argc, argv);
    Interrupt::install();

    const char* labels[] = {"", "Compressing", "Resizing", "Compressing", "Resizing", "Reading"};
    Terminal terminal(showsProgress(request), QString::fromLatin1(labels[int(request.command)]));
    terminal.setJsonProgress(request.progress == Cli::Progress::Json);
    // The engines' own diagnostic lines reach the terminal only when asked for.
    // FFmpeg's and x264's own warnings likewise (the platform reads TESS_FFMPEG_LOG once).
    if (request.verbose) {
        Console::setWriter([&terminal](const QString& line) { terminal.line(line); });
        g_qtMessages = [&terminal](const QString& line) { terminal.line(line); };
    } else {
        Console::setWriter({});
        if (!qEnvironmentVariableIsSet("TESS_FFMPEG_LOG"))
            qputenv("TESS_FFMPEG_LOG", "quiet");
    }

    int status = 0;
    switch (request.command) {
    case Cli::Command::CompressPhotos:
        status = PhotoCommands::compressPhotos(request, terminal, startNs);
        break;
    case Cli::Command::ResizePhoto:
        status = PhotoCommands::resizePhoto(request, terminal, startNs);
        break;
    case Cli::Command::CompressVideo:
    case Cli::Command::ResizeVideo:
        status = VideoCommands::runVideo(request, terminal, startNs);
        break;
    case Cli::Command::FindDuplicates:
        status = DuplicateCommand::findDuplicates(request, terminal);
        break;
    case Cli::Command::None:
        break;
    }
    terminal.finish();
    Console::setWriter({});
    g_qtMessages = {};
    return status;
}
