/*
 * Takes a library video from loading to its compressed copy. viewDidLoad schedules loadVideo,
 * which stores the movie's URL in asst and fills the outlets. btnDone needs asst, picks outputPath
 * and starts the transcoder; when that finishes, the segue runs and prepareForSegue hands the same
 * outputPath to the preview.
 */
#include "CompressVideoScreen.h"

#include "ui_CompressVideoScreen.h"

#include "library/CommonUtils.h"
#include "video/CompressVideoPreview.h"
#include "video/DetailsLoader.h"
#include "video/TranscodeRun.h"
#include "video/VideoPlayback.h"
#include "video/VideoTexts.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/UIColor.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"

#include <QDateTime>

#include <cmath>

TESS_REGISTER_SCREEN(CompressVideoScreen)

namespace {

// Gives null when the screen is gone or is of another type. The returned pointer keeps the screen
// alive for as long as the caller uses it.
std::shared_ptr<CompressVideoScreen> lockScreen(const std::weak_ptr<UIViewController>& screen)
{
    return std::dynamic_pointer_cast<CompressVideoScreen>(screen.lock());
}

} // namespace

void CompressVideoScreen::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // The delayed block holds the screen weakly, so a screen released within the 0.1 s is not kept
    // alive and nothing is loaded for it.
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    dispatch_after(0.1, dispatch_get_main_queue(), [weakSelf] {
        if (const auto screen = lockScreen(weakSelf))
            screen->loadVideo();
    });
}

void CompressVideoScreen::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (UIBarButtonItemPtr done = navigationItem()->rightBarButtonItem())
        done->setTintColor(UIColor::blueColor());
}

void CompressVideoScreen::loadVideo()
{
    DetailsLoader::loadLibraryVideo<CompressVideoScreen>(
        *this, selectedAsset,
        [](CompressVideoScreen& screen) { screen.btnBack(); },
        [](CompressVideoScreen& screen, const MovieDetails::Details& details) {
            // From here on btnDone no longer returns early. Both run on the main thread, so asst
            // needs no lock.
            screen.asst = details.url;
            screen.showDetails(details);
        });
}

void CompressVideoScreen::showDetails(const MovieDetails::Details& details)
{
    if (ivImage)
        ivImage->setImage(details.thumbnail);
    // The selector limits the border to the frame itself; a rule without one would also reach its
    // child widgets.
    if (frameImage)
        frameImage->setStyleSheet(QStringLiteral("QFrame#frameImage { border: 1px solid %1; }").arg(UIColor::grayColor().name()));
    if (lblTitle)
        lblTitle->setText(details.url.lastPathComponent());
    // Narrowing to float before cutting can lift a value just below a whole second: 59.9999999
    // becomes 60, not 59.
    if (lblTime)
        lblTime->setText(CommonUtils::durationText(static_cast<std::int64_t>(std::trunc(static_cast<float>(details.durationSeconds)))));
    if (lblSize) {
        // An empty file still shows "0.00 MB"; only a size that cannot be read leaves the label
        // blank.
        const std::optional<std::uint64_t> bytes = NSFileManager::fileSizeAtPath(details.url.path());
        lblSize->setText(bytes ? VideoTexts::megabytesText(*bytes) : QString());
    }
}

void CompressVideoScreen::btnBack()
{
    if (UINavigationController* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void CompressVideoScreen::btnPlay()
{
    VideoPlayback::playLibraryVideo(*this, selectedAsset);
}

void CompressVideoScreen::btnDone()
{
    // Nothing to compress until the library has delivered the movie.
    if (!asst)
        return;
    // The path is chosen once, before the run, and kept in the member. Building it again for the
    // preview would read a later clock time and name another file.
    outputPath = VideoTexts::outputURL(NSFileManager::documentsDirectoryURL(), QDateTime::currentSecsSinceEpoch());
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    TranscodeRun::start(*asst, outputPath, std::nullopt, QStringLiteral("Compressing Video..."), [weakSelf] {
        if (const auto screen = lockScreen(weakSelf))
            screen->performSegueWithIdentifier(QStringLiteral("segue_videoPreview"));
    });
}

void CompressVideoScreen::prepareForSegue(UIStoryboardSegue& segue, QObject*)
{
    if (segue.identifier() != QStringLiteral("segue_videoPreview"))
        return;
    // The destination pointer is null when the segue leads to another screen type.
    if (auto* preview = segue.destination<CompressVideoPreview>())
        preview->outputPath = outputPath;
}
