/*
 * Shows prompts one at a time: present() queues a request with its answer callback, showNext()
 * takes the oldest and hands it to the presenter on the main queue, and the wrapped answer clears
 * the way for the next. With no presenter set the queue is bypassed and the default answer is
 * given on the caller's thread. A presenter has to call its answer eventually, since nothing else
 * lets the next prompt up.
 */
#include "PlatformPrompts.h"

#include "platform/dispatch/Dispatch.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct PromptQueue {
    std::mutex mutex;
    PlatformPrompts::Presenter presenter;
    bool defaultAnswer = false;
    std::deque<std::pair<PromptRequest, PlatformPrompts::Answer>> waiting;
    bool showing = false;
};

PromptQueue& prompts()
{
    static PromptQueue queue;
    return queue;
}

void showNext();

// Hands the answer on once, then lets the next prompt up.
PlatformPrompts::Answer onceThenNext(PlatformPrompts::Answer answer)
{
    // Shared by all copies of the returned function, so a second call through any copy does
    // nothing.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return [answered, answer = std::move(answer)](bool accepted) {
        if (answered->exchange(true))
            return;
        // Runs before `showing` is cleared and with no lock held, so a prompt presented from
        // inside the answer is queued and goes up only after it returns.
        answer(accepted);
        {
            std::lock_guard lock(prompts().mutex);
            prompts().showing = false;
        }
        showNext();
    };
}

// Does nothing while a prompt is up or the queue is empty. Setting `showing` under the same lock
// as the pop keeps two threads from raising two prompts at once.
void showNext()
{
    PromptQueue& q = prompts();
    std::pair<PromptRequest, PlatformPrompts::Answer> next;
    PlatformPrompts::Presenter presenter;
    {
        std::lock_guard lock(q.mutex);
        if (q.showing || q.waiting.empty())
            return;
        q.showing = true;
        next = std::move(q.waiting.front());
        q.waiting.pop_front();
        presenter = q.presenter;
    }
    dispatch_async(dispatch_get_main_queue(), [presenter, request = next.first, answer = onceThenNext(std::move(next.second))] {
        // Empty when the presenter was removed after the request was queued; the request is then
        // declined, whatever the default answer is.
        if (presenter)
            presenter(request, answer);
        else
            answer(false);
    });
}

} // namespace

namespace PlatformPrompts {

void setPresenter(Presenter presenter)
{
    std::lock_guard lock(prompts().mutex);
    prompts().presenter = std::move(presenter);
}

void setDefaultAnswer(bool accept)
{
    std::lock_guard lock(prompts().mutex);
    prompts().defaultAnswer = accept;
}

void present(const PromptRequest& request, Answer answer)
{
    PromptQueue& q = prompts();
    bool answerNow = false;
    bool defaultAnswer = false;
    {
        std::lock_guard lock(q.mutex);
        if (!q.presenter) {
            answerNow = true;
            defaultAnswer = q.defaultAnswer;
        } else {
            q.waiting.emplace_back(request, std::move(answer));
        }
    }
    // Answered after unlocking, because the callback may call present() again and the mutex is not
    // recursive.
    if (answerNow) {
        answer(defaultAnswer);
        return;
    }
    showNext();
}

PromptRequest photosAccessRequest()
{
    PromptRequest request;
    request.kind = PromptRequest::Kind::PhotosAccess;
    request.title = QStringLiteral("\u201CTessarin\u201D Would Like to Access Your Photos");
    request.message = QStringLiteral("Tessarin compresses, resizes and finds duplicates among the photos and videos of your library.");
    request.declineTitle = QStringLiteral("Don't Allow");
    request.acceptTitle = QStringLiteral("Allow");
    return request;
}

// The wording follows the mix: 1 photo gives "this photo", 3 videos give "3 videos", and 2 photos
// with 1 video give a count of 3 and "3 items".
PromptRequest deleteRequest(int photos, int videos)
{
    const int count = photos + videos;
    QString what;
    if (videos == 0)
        what = count == 1 ? QStringLiteral("this photo") : QStringLiteral("%1 photos").arg(count);
    else if (photos == 0)
        what = count == 1 ? QStringLiteral("this video") : QStringLiteral("%1 videos").arg(count);
    else
        what = QStringLiteral("%1 items").arg(count);
    PromptRequest request;
    request.kind = PromptRequest::Kind::DeleteAssets;
    request.title = QStringLiteral("Allow \u201CTessarin\u201D to delete %1?").arg(what);
    request.message = count == 1 ? QStringLiteral("It will be moved to the Trash.") : QStringLiteral("They will be moved to the Trash.");
    request.declineTitle = QStringLiteral("Don't Allow");
    request.acceptTitle = QStringLiteral("Delete");
    request.itemCount = count;
    return request;
}

} // namespace PlatformPrompts
