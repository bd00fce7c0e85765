#include "TranscodeRun.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/hud/ProgressHUD.h"
#include "video/transcoder/VideoCompressor.h"

namespace TranscodeRun {

void start(const NSURL& source, const NSURL& output, std::optional<FrameSize> size, std::function<void()> onFinished)
{
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_BACKGROUND), [source, output, size, onFinished = std::move(onFinished)] {
        NSFileManager::removeItemAtPath(output.path());

        std::optional<CompressionSize> frameSize;
        if (size)
            frameSize = CompressionSize {size->width, size->height};

        auto completion = [onFinished](const NSURL&) {
            dispatch_async(dispatch_get_main_queue(), [onFinished] {
                ProgressHUD::dismiss();
                if (onFinished)
                    onFinished();
            });
        };
        auto failure = [](const NSError& error) {
            Console::log(QStringLiteral("Error: ") + error.description());
            dispatch_async(dispatch_get_main_queue(), [] { ProgressHUD::showErrorWithStatus(kErrorText); });
        };
        auto cancelled = [] { Console::log(QStringLiteral("Canceled.")); };

        const CancelableCompressionRef handle = compressh264VideoInBackground(
            source, output, frameSize, CompressionTransform::identity, defaultConfig(), completion, failure, cancelled);
        handle->cancel = false;
    });
}

} // namespace TranscodeRun
