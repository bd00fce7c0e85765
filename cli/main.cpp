// tessarin-cli: Tessarin's engines for scripts. Reads the command line, runs one command and
// exits with 0 (all done), 1 (some files failed) or 2 (wrong command line).
#include "cli/CliOptions.h"
#include "cli/DuplicateCommand.h"
#include "cli/Interrupt.h"
#include "cli/PhotoCommands.h"
#include "cli/Terminal.h"
#include "cli/VideoCommands.h"
#include "platform/foundation/Console.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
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
    Terminal terminal(Terminal::wantsProgress(request.quiet), QString::fromLatin1(labels[int(request.command)]));
    // The engines' own diagnostic lines reach the terminal only when asked for.
    if (request.verbose)
        Console::setWriter([&terminal](const QString& line) { terminal.line(line); });
    else
        Console::setWriter({});

    int status = 0;
    switch (request.command) {
    case Cli::Command::CompressPhotos:
        status = PhotoCommands::compressPhotos(request, terminal);
        break;
    case Cli::Command::ResizePhoto:
        status = PhotoCommands::resizePhoto(request, terminal);
        break;
    case Cli::Command::CompressVideo:
    case Cli::Command::ResizeVideo:
        status = VideoCommands::runVideo(request, terminal);
        break;
    case Cli::Command::FindDuplicates:
        status = DuplicateCommand::findDuplicates(request, terminal);
        break;
    case Cli::Command::None:
        break;
    }
    terminal.finish();
    Console::setWriter({});
    return status;
}
