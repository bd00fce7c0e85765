// DetailsLoader: how the video screens get the details of their movie without blocking the main
// thread. The movie is read on a global queue; the result is handed to the screen on the main
// queue, and only while the screen still exists (it is held weakly in between, and locked on
// the main thread only, so a screen is never released off the main thread).
//
// Call on the main thread. `Screen` is a UIViewController subclass owned by a std::shared_ptr.
#pragma once

#include "video/MovieDetails.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

namespace DetailsLoader {

template <class Screen>
using Apply = std::function<void(Screen& screen, const MovieDetails::Details& details)>;

// Reads the details of the file `movie`, then runs `apply` with them on the main queue.
template <class Screen>
void load(Screen& screen, const NSURL& movie, Apply<Screen> apply)
{
    std::weak_ptr<UIViewController> weakScreen = screen.weak_from_this();
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [weakScreen, movie, apply = std::move(apply)] {
        auto details = std::make_shared<const MovieDetails::Details>(MovieDetails::read(movie));
        dispatch_async(dispatch_get_main_queue(), [weakScreen, details, apply] {
            if (const auto strong = std::dynamic_pointer_cast<Screen>(weakScreen.lock()))
                apply(*strong, *details);
        });
    });
}

// Asks the library for the movie of `asset`. Without a movie file, `noMovie` runs on the main
// queue; with one, its details are read and `apply` runs with them on the main queue.
template <class Screen>
void loadLibraryVideo(Screen& screen, const PHAssetPtr& asset, std::function<void(Screen& screen)> noMovie, Apply<Screen> apply)
{
    std::weak_ptr<UIViewController> weakScreen = screen.weak_from_this();
    MovieDetails::requestMovieFile(asset, [weakScreen, noMovie = std::move(noMovie), apply = std::move(apply)](std::optional<NSURL> movie) {
        if (!movie) {
            dispatch_async(dispatch_get_main_queue(), [weakScreen, noMovie] {
                if (const auto strong = std::dynamic_pointer_cast<Screen>(weakScreen.lock()))
                    noMovie(*strong);
            });
            return;
        }
        auto details = std::make_shared<const MovieDetails::Details>(MovieDetails::read(*movie));
        dispatch_async(dispatch_get_main_queue(), [weakScreen, details, apply] {
            if (const auto strong = std::dynamic_pointer_cast<Screen>(weakScreen.lock()))
                apply(*strong, *details);
        });
    });
}

} // namespace DetailsLoader
