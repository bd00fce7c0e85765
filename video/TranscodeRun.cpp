#include "TranscodeRun.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/RunningJobs.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/hud/ProgressHUD.h"
#include "engine/transcoder/VideoCompressor.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace TranscodeRun {

namespace {

// What the main thread and the run share. `cancelled` may be set before the transcoder has
// handed out its handle; whoever comes second passes it on.
struct Control {
    std::atomic<bool> cancelled { false };
    std::mutex mutex;
    CancelableCompressionRef handle;
    bool ended = false; // main thread only: the overlay belongs to the run no more
    RunningJobs::JobHandle job; // set before the run starts; ended once the run has cleaned up

    void cancel()
    {
        cancelled = true;
        std::lock_guard lock(mutex);
        if (handle)
            handle->cancel = true;
    }
    void adopt(const CancelableCompressionRef& run)
    {
        std::lock_guard lock(mutex);
        handle = run;
        if (cancelled && handle)
            handle->cancel = true;
    }
};

// On the main queue: the cancelled run's partial file goes, then the overlay.
void windDown(const std::shared_ptr<Control>& control, const NSURL& output)
{
    dispatch_async(dispatch_get_main_queue(), [control, output] {
        if (control->ended)
            return;
        control->ended = true;
        NSFileManager::removeItemAtPath(output.path());
        ProgressHUD::dismiss();
        control->job->end();
    });
}

} // namespace

void start(const NSURL& source, const NSURL& output, std::optional<FrameSize> size, const QString& status,
           std::function<void()> onFinished)
{
    auto control = std::make_shared<Control>();
    std::weak_ptr<Control> weakControl = control;
    control->job = RunningJobs::begin({.title = size ? QStringLiteral("Video resizing") : QStringLiteral("Video compression"),
                                       .askBeforeQuit = true,
                                       .whenQuitting = RunningJobs::WhenQuitting::Stop,
                                       .stop = [weakControl] {
                                           if (const auto running = weakControl.lock())
                                               running->cancel();
                                       }});
    ProgressHUD::showProgress(0.0, status);
    ProgressHUD::setCancelHandler([control] { control->cancel(); });

    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [source, output, size, status, control, onFinished = std::move(onFinished)] {
        if (control->cancelled) {
            Console::log(QStringLiteral("Canceled."));
            windDown(control, output);
            return;
        }
        NSFileManager::removeItemAtPath(output.path());

        std::optional<CompressionSize> frameSize;
        if (size)
            frameSize = CompressionSize {size->width, size->height};

        auto completion = [control, output, onFinished](const NSURL&) {
            if (control->cancelled) {
                Console::log(QStringLiteral("Canceled."));
                windDown(control, output);
                return;
            }
            dispatch_async(dispatch_get_main_queue(), [control, output, onFinished] {
                control->ended = true;
                control->job->end();
                if (control->cancelled) {
                    // Cancel was tapped while the finished file was on its way here.
                    Console::log(QStringLiteral("Canceled."));
                    NSFileManager::removeItemAtPath(output.path());
                    ProgressHUD::dismiss();
                    return;
                }
                ProgressHUD::dismiss();
                if (onFinished)
                    onFinished();
            });
        };
        auto failure = [control, output](const NSError& error) {
            Console::log(QStringLiteral("Error: ") + error.description());
            if (control->cancelled) {
                windDown(control, output);
                return;
            }
            dispatch_async(dispatch_get_main_queue(), [control] {
                control->ended = true;
                control->job->end();
                ProgressHUD::showErrorWithStatus(kErrorText);
            });
        };
        auto cancelled = [control, output] {
            Console::log(QStringLiteral("Canceled."));
            windDown(control, output);
        };

        const CancelableCompressionRef handle = compressh264VideoInBackground(
            source, output, frameSize, CompressionTransform::identity, defaultConfig(), completion, failure, cancelled);
        if (!handle) {
            control->job->end(); // nothing was started (a source without sound)
            return;
        }
        handle->setProgressHandler([control, status](double fraction) {
            // Reports still queued when the run has ended must not bring the overlay back.
            if (control->ended || control->cancelled)
                return;
            const ProgressHUD::State hud = ProgressHUD::state();
            if (hud.visible && hud.progress && hud.text == status)
                ProgressHUD::showProgress(fraction, status);
        });
        control->adopt(handle);
    });
}

} // namespace TranscodeRun
