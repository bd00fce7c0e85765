/*
 * Shows the finished movie at outputPath and passes the button actions on to shared helpers.
 * outputPath must be set before the view loads, because viewDidLoad starts the background read
 * with it and showDetails fills the outlets when the result arrives. The buttons use outputPath
 * directly and do not wait for the details.
 */
#include "CompressVideoPreview.h"

#include "ui_CompressVideoPreview.h"

#include "app/HomeScreen.h"
#include "library/CommonUtils.h"
#include "video/DetailsLoader.h"
#include "video/VideoPlayback.h"
#include "video/VideoResultActions.h"
#include "video/VideoTexts.h"

#include "platform/foundation/Console.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/ui/UIStoryboard.h"

#include <cmath>

TESS_REGISTER_SCREEN(CompressVideoPreview)

void CompressVideoPreview::viewDidLoad()
{
    UIViewController::viewDidLoad();
    DetailsLoader::load<CompressVideoPreview>(*this, outputPath, [](CompressVideoPreview& screen, const MovieDetails::Details& details) {
        screen.showDetails(details);
    });
}

void CompressVideoPreview::showDetails(const MovieDetails::Details& details)
{
    // Each outlet is checked separately, so a missing one skips only its own part.
    if (ivImage)
        ivImage->setImage(details.thumbnail);
    if (lblSize) {
        if (const std::optional<std::uint64_t> bytes = NSFileManager::fileSizeAtPath(outputPath.path())) {
            lblSize->setText(VideoTexts::byteCountText(*bytes));
        } else {
            Console::log(QStringLiteral("Error: the attributes of %1 cannot be read").arg(outputPath.path()));
            lblSize->setText(QStringLiteral("0 KB"));
        }
    }
    if (lblTitle)
        lblTitle->setText(outputPath.lastPathComponent());
    // Fractions of a second are dropped, so 59.9 counts as 59. MovieDetails::read has already
    // replaced a non-finite duration with 0, which keeps the integer cast defined.
    if (lblTime)
        lblTime->setText(CommonUtils::durationText(static_cast<std::int64_t>(std::trunc(details.durationSeconds))));
}

void CompressVideoPreview::btnPlay()
{
    VideoPlayback::presentPlayer(*this, outputPath);
}

void CompressVideoPreview::btnShare()
{
    VideoResultActions::shareMovie(*this, outputPath);
}

void CompressVideoPreview::btnSave()
{
    VideoResultActions::saveMovieToLibrary(outputPath);
}

void CompressVideoPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
