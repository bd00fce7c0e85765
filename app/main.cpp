// tessarin: the process entry. Reads the options, chooses where the app keeps its files, then
// starts the platform application with AppDelegate.
#include "AppDelegate.h"
#include "CommandLine.h"
#include "LeftoverCleanup.h"
#include "OpenedFiles.h"
#include "PhotoLibraryWiring.h"
#include "Registration.h"

#include "platform/automation/Automation.h"
#include "platform/dispatch/MainThreadWatch.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/FilePath.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

#include <cstdio>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FilePath::fromBytes(argv[i]);   // folder and file names are bytes
    const ParsedCommandLine commandLine = parseCommandLine(arguments);
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "tessarin: %s\nTry 'tessarin --help'.\n", qPrintable(commandLine.error));
        return 2;
    }
    if (commandLine.showHelp) {
        std::fputs(qPrintable(commandLineHelp()), stdout);
        return 0;
    }
    if (commandLine.showVersion) {
        std::puts("tessarin " TESSARIN_VERSION);
        return 0;
    }
    if (commandLine.options.uiTest)
        Automation::reserveStandardOutput();
    AppPaths::configure(commandLine.options);
    const std::int64_t started = removeAppFolderLeftovers();
    registerAllClasses();
    UIApplication::addLaunchObserver([] { MainThreadWatch::start(); });
    wirePhotoLibrary(commandLine.options, started);
    if (commandLine.options.uiTest)
        UIApplication::addLaunchObserver([] { Automation::start(); });
    // Files from the desktop: on the command line ("Open With" passes them so) or dropped later.
    UIWindow::setFileDropHandler(OpenedFiles::open);
    if (!commandLine.files.isEmpty())
        UIApplication::addLaunchObserver([files = commandLine.files] { OpenedFiles::open(files); });
    return UIApplicationMain(argc, argv, QString(), NSStringFromClass<AppDelegate>());
}
