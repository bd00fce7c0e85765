#include "VideoCommands.h"

#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "cli/ResizeTarget.h"
#include "platform/av/AVAsset.h"
#include "platform/dispatch/Dispatch.h"
#include "engine/transcoder/CompressionInfo.h"
#include "engine/transcoder/VideoCompressor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <memory>
#include <mutex>

namespace VideoCommands {

namespace {

// One transcoder run and how it ended. Shared by the handlers (any thread) and the main thread.
struct Run {
    QString temporary;
    QString output;
    bool force = false;

    std::mutex mutex;
    CancelableCompressionRef handle;
    bool ended = false;   // main thread only
    QString error;        // main thread only; empty: done
};

// Ends the run on the main queue with `error` (empty: success) and stops the event loop.
void endRun(const std::shared_ptr<Run>& run, QString error)
{
    dispatch_async(dispatch_get_main_queue(), [run, error = std::move(error)] {
        if (run->ended)
            return;
        run->ended = true;
        run->error = error;
        QCoreApplication::exit(0);
    });
}

void removeTemporary(const Run& run)
{
    QFile::remove(run.temporary);
}

// The display size (rotation applied) of the first video track; invalid when there is none.
QSize displaySize(const AVAsset& asset)
{
    const std::vector<AVAssetTrackPtr> videos = asset.tracksWithMediaType(AVMediaTypeVideo);
    if (videos.empty())
        return {};
    const CGSize shown = CGSizeApplyAffineTransform(videos.front()->naturalSize(), videos.front()->preferredTransform());
    return QSize(int(std::fabs(shown.width)), int(std::fabs(shown.height)));
}

} // namespace

int runVideo(const Cli::Request& request, Terminal& terminal)
{
    const QString& input = request.inputs.front();
    if (const QString problem = InputFiles::checkFile(input); !problem.isEmpty()) {
        terminal.fileFailed(input, problem);
        return 1;
    }
    const NSURL source = NSURL::fileURLWithPath(input);
    const AVAssetPtr asset = AVURLAsset::assetWithURL(source);
    if (!asset->isReadable()) {
        terminal.fileFailed(input, QStringLiteral("is not a video Tessarin reads: %1").arg(asset->loadError()));
        return 1;
    }
    const QSize shown = displaySize(*asset);
    if (shown.isEmpty()) {
        terminal.fileFailed(input, QStringLiteral("has no video track"));
        return 1;
    }
    std::optional<CompressionSize> size;
    if (request.command == Cli::Command::ResizeVideo) {
        const QSize target = resizeTarget(shown, request.width, request.height);
        size = CompressionSize {target.width(), target.height()};
    }
    if (const QString busy = OutputFile::checkFree(request.output, request.force); !busy.isEmpty()) {
        terminal.fileFailed(input, busy);
        return 1;
    }

    auto run = std::make_shared<Run>();
    run->output = request.output;
    run->force = request.force;
    QString error;
    run->temporary = OutputFile::makeTemporaryBeside(request.output, &error);
    if (run->temporary.isEmpty()) {
        terminal.fileFailed(input, error);
        return 1;
    }
    QFile::remove(run->temporary);   // the transcoder makes its destination itself

    // A source without sound ends in this message instead of a handler.
    setCompressionInfoPresenter([run](const QString& text) {
        removeTemporary(*run);
        endRun(run, QStringLiteral("has no sound track; the transcoder needs one (%1)").arg(text));
    });

    terminal.setTotal(0);
    const NSURL destination = NSURL::fileURLWithPath(run->temporary);
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [run, source, destination, size, &terminal] {
        auto completion = [run](const NSURL&) {
            QString reason;
            if (!OutputFile::moveIntoPlace(run->temporary, run->output, run->force, &reason))
                endRun(run, reason);
            else
                endRun(run, {});
        };
        auto failure = [run](const NSError& error) {
            removeTemporary(*run);
            endRun(run, error.description());
        };
        auto cancelled = [run] {
            removeTemporary(*run);
            endRun(run, QStringLiteral("not done (interrupted)"));
        };
        const CancelableCompressionRef handle = compressh264VideoInBackground(
            source, destination, size, CompressionTransform::identity, defaultConfig(), completion, failure, cancelled);
        handle->setProgressHandler([run, &terminal](double fraction) {
            if (!run->ended)
                terminal.setFraction(fraction);
        });
        std::lock_guard lock(run->mutex);
        run->handle = handle;
    });

    QTimer interruptWatch;
    QObject::connect(&interruptWatch, &QTimer::timeout, [run] {
        if (!Interrupt::requested())
            return;
        std::lock_guard lock(run->mutex);
        if (run->handle)
            run->handle->cancel = true;
    });
    interruptWatch.start(100);
    while (!run->ended)
        QCoreApplication::exec();
    interruptWatch.stop();
    setCompressionInfoPresenter({});

    terminal.finish();
    if (!run->error.isEmpty()) {
        terminal.fileFailed(input, run->error);
        return 1;
    }
    return 0;
}

} // namespace VideoCommands
