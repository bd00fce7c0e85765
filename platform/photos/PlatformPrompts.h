// PlatformPrompts: the questions the photo library asks the user (access to the photos,
// deleting items). The library shows no widgets itself: the application installs a presenter
// that shows the prompt in its window and reports the button chosen.
//
//   PlatformPrompts::setPresenter([](const PromptRequest& request, PlatformPrompts::Answer answer) {
//       ... show request.title / request.message with request.declineTitle and
//       request.acceptTitle; on a tap call answer(tapped accept) ...
//   });
//
// Contract
// - The presenter is called on the main queue, one prompt at a time in the order asked (the next
//   is presented after the previous one was answered). It must call `answer` exactly once, on
//   any thread; later calls are ignored.
// - Without a presenter the default answer applies at once: decline (no access, nothing
//   deleted), unless setDefaultAnswer(true) was called (tests, headless tools).
// - Thread: any.
#pragma once

#include <QString>
#include <functional>

struct PromptRequest {
    enum class Kind { PhotosAccess, DeleteAssets };
    Kind kind = Kind::PhotosAccess;
    QString title;
    QString message;
    QString declineTitle;   // e.g. "Don't Allow"
    QString acceptTitle;    // e.g. "Allow", "Delete"
    int itemCount = 0;      // items to delete (DeleteAssets)
};

namespace PlatformPrompts {

using Answer = std::function<void(bool accepted)>;
using Presenter = std::function<void(const PromptRequest& request, Answer answer)>;

void setPresenter(Presenter presenter);
void setDefaultAnswer(bool accept);

// Asks the question; `answer` is called exactly once, on any thread.
void present(const PromptRequest& request, Answer answer);

// The library's prompts, with their texts.
PromptRequest photosAccessRequest();
// `photos` and `videos` are the numbers of each kind of item to delete.
PromptRequest deleteRequest(int photos, int videos);

} // namespace PlatformPrompts
