/*
 * Builds a player with its controller and presents it, either for a known file or for a library
 * asset whose file must first be requested. The second way ends in the first.
 */
#include "VideoPlayback.h"

#include "video/MovieDetails.h"

#include "platform/av/AVPlayer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/AVPlayerViewController.h"

namespace VideoPlayback {

void presentPlayer(UIViewController& presenter, const NSURL& movie)
{
    auto player = AVPlayer::playerWithURL(movie);
    auto controller = std::make_shared<AVPlayerViewController>();
    controller->setPlayer(player);
    // The completion does not own the player: if it is gone before the presentation completes,
    // nothing is played.
    std::weak_ptr<AVPlayer> weakPlayer = player;
    presenter.presentViewController(controller, true, [weakPlayer] {
        if (const auto shown = weakPlayer.lock())
            shown->play();
    });
}

void playLibraryVideo(UIViewController& presenter, const PHAssetPtr& asset)
{
    std::weak_ptr<UIViewController> weakPresenter = presenter.weak_from_this();
    MovieDetails::requestMovieFile(asset, [weakPresenter](std::optional<NSURL> movie) {
        if (!movie)
            return;
        // Presenting belongs on the main queue, whichever thread the library answers on; the URL
        // is copied for the trip.
        dispatch_async(dispatch_get_main_queue(), [weakPresenter, url = *movie] {
            if (const auto screen = weakPresenter.lock())
                presentPlayer(*screen, url);
        });
    });
}

} // namespace VideoPlayback
