/*
 * Presents the file at outputPath and offers actions on it. Whoever opens this screen must set
 * outputPath before the view loads, because viewDidLoad hands it to DetailsLoader straight away.
 * The labels and the play, share and save slots read the same field again later, so it has to keep
 * naming the same file while the screen lives.
 */
#include "ResizeVideoPreview.h"

#include "ui_ResizeVideoPreview.h"

#include "app/HomeScreen.h"
#include "library/CommonUtils.h"
#include "video/DetailsLoader.h"
#include "video/VideoPlayback.h"
#include "video/VideoResultActions.h"
#include "video/VideoTexts.h"

#include "platform/ui/UIStoryboard.h"

#include <cmath>

TESS_REGISTER_SCREEN(ResizeVideoPreview)

void ResizeVideoPreview::viewDidLoad()
{
    UIViewController::viewDidLoad();
    DetailsLoader::load<ResizeVideoPreview>(*this, outputPath, [](ResizeVideoPreview& screen, const MovieDetails::Details& details) {
        screen.showDetails(details);
    });
}

void ResizeVideoPreview::showDetails(const MovieDetails::Details& details)
{
    if (ivImage)
        ivImage->setImage(details.thumbnail);
    if (lblTitle)
        lblTitle->setText(outputPath.lastPathComponent());
    // Fractions of a second are cut off, not rounded: 59.9 s is passed on as 59.
    if (lblTime)
        lblTime->setText(CommonUtils::durationText(static_cast<std::int64_t>(std::trunc(details.durationSeconds))));
    if (lblSize) {
        lblSize->setText(details.displaySize ? VideoTexts::frameSizeText(details.displaySize->width, details.displaySize->height)
                                             : QStringLiteral("Not Determine."));
    }
}

void ResizeVideoPreview::btnPlay()
{
    VideoPlayback::presentPlayer(*this, outputPath);
}

void ResizeVideoPreview::btnShare()
{
    VideoResultActions::shareMovie(*this, outputPath);
}

void ResizeVideoPreview::btnSave()
{
    VideoResultActions::saveMovieToLibrary(outputPath);
}

void ResizeVideoPreview::btnHome()
{
    HomeScreen::popToHomeScreen(*this, true);
}
