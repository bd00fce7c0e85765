// PhotosPrompts: the photo library's questions and setting, shown in the window.
//
// install() (main thread, once at start-up, before the window's first use of the library):
// - makes PlatformPrompts present each prompt of the photo library (access to the photos,
//   deleting items) as an in-window alert on top of whatever the window shows, with the
//   prompt's decline button first and its accept button second; the button pressed answers
//   the prompt. Without a window the prompt is declined at once.
// - adds the "Photos" choice to the application's settings page (opened by
//   UIApplicationOpenSettingsURLString): "Allow" / "Don't Allow" (option buttons
//   "photosAccess.authorized" / "photosAccess.denied"), which changes the library's stored
//   authorization through PHPhotoLibrary::setAuthorizationStatus.
#pragma once

namespace PhotosPrompts {

void install();

} // namespace PhotosPrompts
