/*
 * Keeps one presenter for the process and hands messages to it on the main queue, or to the
 * console when none is set.
 */
#include "CompressionInfo.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"

#include <mutex>

namespace {
std::mutex g_mutex;
CompressionInfoPresenter g_presenter;
} // namespace

void setCompressionInfoPresenter(CompressionInfoPresenter presenter)
{
    std::lock_guard lock(g_mutex);
    g_presenter = std::move(presenter);
}

void presentCompressionInfo(const QString& text)
{
    // Copied out so that neither logging nor dispatching happens under the lock; the queued call
    // keeps the presenter that was set at this moment.
    CompressionInfoPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_presenter;
    }
    if (!presenter) {
        Console::log(text);
        return;
    }
    dispatch_async(dispatch_get_main_queue(), [presenter, text] { presenter(text); });
}
