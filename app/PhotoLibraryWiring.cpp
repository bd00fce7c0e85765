#include "PhotoLibraryWiring.h"

#include "LeftoverCleanup.h"

#include "platform/automation/Automation.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/foundation/Console.h"
#include "platform/photos/DemoLibrary.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/ui/PhotosPrompts.h"

void wirePhotoLibrary(const LaunchOptions& options, std::int64_t startedNs)
{
    if (options.demo) {
        if (options.sandbox.isEmpty() && options.library.isEmpty()) {
            // Never write demo files into the user's own Pictures folder.
            Console::log(QStringLiteral("Demo library: --demo needs --sandbox DIR (or --library DIR); not generated"));
        } else {
            // Blocks start-up for a few seconds the first time only: the library is indexed
            // when first used, so the files must be there before the window opens. What cannot
            // be made is already on the console.
            DemoLibrary::populateIfEmpty(AppPaths::library());
        }
    }
    // Open and rescan the library folder off the main thread while the window comes up; the
    // screens list what is indexed so far and hear of the rest as it comes. Quitting stops the
    // first index of a large library at its next file; the next start goes on from there.
    PHPhotoLibrary::willPrepare();
    RunningJobs::JobHandle job = RunningJobs::begin({.title = QStringLiteral("Library index"), .stop = &PHPhotoLibrary::stopPreparing});
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_UTILITY), [startedNs, job] {
        removeLibraryLeftovers(startedNs);
        PHPhotoLibrary::prepare();
        job->end();
    });
    PhotosPrompts::install();
    Automation::setLibraryProvider(&PHPhotoLibrary::automationSnapshot);
}
