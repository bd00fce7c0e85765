/*
 * Turns input videos into MP4 files one at a time, making an asynchronous transcoder behave like a
 * blocking call. The batch runner calls the steps that runVideo fills in: accept by name, prepare,
 * check the output name, make. Each make creates one Run, starts the transcoder on a background
 * queue and spins the event loop until that run has ended. Handlers post the ending to the main
 * queue, where the first to arrive decides the outcome. Only a successful result that passes the
 * size check is moved from its temporary path to the output name.
 */
#include "VideoCommands.h"

#include "cli/BatchCommand.h"
#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "cli/ResizeTarget.h"
#include "platform/av/AVAsset.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "engine/transcoder/CompressionInfo.h"
#include "engine/transcoder/VideoCompressor.h"
#include "platform/photos/MediaProbe.h"

#include <QCoreApplication>
#include <QFileInfo>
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

    // Guards `handle` alone: the background block stores it while the interrupt timer on the main
    // thread may be reading it.
    std::mutex mutex;
    // Null until the transcoder has been started, so an interrupt that comes earlier finds nothing
    // to cancel yet.
    CancelableCompressionRef handle;
    bool ended = false;   // main thread only
    QString error;        // main thread only; empty: done
};

// Ends the run on the main queue with `error` (empty: success) and stops the event loop.
void endRun(const std::shared_ptr<Run>& run, QString error)
{
    // Posting to the main queue, even from the main thread, is what lets `ended` and `error` do
    // without a lock.
    dispatch_async(dispatch_get_main_queue(), [run, error = std::move(error)] {
        // A run can be ended twice, for example by the missing-sound message and then by a
        // handler; the first ending keeps its message.
        if (run->ended)
            return;
        run->ended = true;
        run->error = error;
        // This makes the exec() in transcode return; the program itself goes on.
        QCoreApplication::exit(0);
    });
}

// The display size (rotation applied) of the first video track; invalid when there is none.
QSize displaySize(const AVAsset& asset)
{
    const std::vector<AVAssetTrackPtr> videos = asset.tracksWithMediaType(AVMediaTypeVideo);
    if (videos.empty())
        return {};
    // A rotation can turn a side negative: 1920 × 1080 under a quarter turn (a 0, b 1, c -1, d 0)
    // becomes -1080 × 1920, and the absolute values below give 1080 × 1920.
    const CGSize shown = CGSizeApplyAffineTransform(videos.front()->naturalSize(), videos.front()->preferredTransform());
    return QSize(int(std::fabs(shown.width)), int(std::fabs(shown.height)));
}

CompressionConfig configFor(const Cli::Request& request)
{
    // Both rate fields are taken from the request as they are; everything else keeps its default.
    CompressionConfig config = defaultConfig();
    config.videoBitrate = request.bitrate;
    config.constantRateFactor = request.crf;
    return config;
}

// Transcodes `source` into the part file `run->temporary`; returns when the run has ended.
void transcode(const std::shared_ptr<Run>& run, const Cli::Request& request, const Batch::Item& item, Terminal& terminal)
{
    // Stays empty for compress-video, so a target size is passed only when resizing, and then it
    // is the one the prepare step put in `item.size`.
    std::optional<CompressionSize> size;
    if (request.command == Cli::Command::ResizeVideo)
        size = CompressionSize {item.size.width(), item.size.height()};
    // A source without sound ends in this message instead of a handler.
    setCompressionInfoPresenter([run](const QString&) {
        NSFileManager::removeItemAtPath(run->temporary);
        endRun(run, QStringLiteral("has no sound track; the transcoder needs one. Please choose a video with sound"));
    });
    const NSURL source = NSURL::fileURLWithPath(item.input);
    const NSURL destination = NSURL::fileURLWithPath(run->temporary);
    const CompressionConfig config = configFor(request);
    // The handle keeps these callbacks and the run keeps the handle: they hold the run weakly,
    // so the two do not keep each other alive once the run is over.
    const std::weak_ptr<Run> weakRun = run;
    dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED), [run, weakRun, source, destination, size, config, &terminal] {
        auto completion = [weakRun](const NSURL&) {
            // Once the run is gone there is nobody to tell, so the callback does nothing. An empty
            // error is the sign of success.
            if (const std::shared_ptr<Run> run = weakRun.lock())
                endRun(run, {});
        };
        auto failure = [weakRun](const NSError& error) {
            if (const std::shared_ptr<Run> run = weakRun.lock()) {
                NSFileManager::removeItemAtPath(run->temporary);
                endRun(run, plainError(error.localizedDescription(), run->temporary, run->output));
            }
        };
        auto cancelled = [weakRun] {
            if (const std::shared_ptr<Run> run = weakRun.lock()) {
                NSFileManager::removeItemAtPath(run->temporary);
                endRun(run, QStringLiteral("not done (interrupted)"));
            }
        };
        const CancelableCompressionRef handle = compressh264VideoInBackground(
            source, destination, size, CompressionTransform::identity, config, completion, failure, cancelled);
        handle->setProgressHandler([weakRun, &terminal](double fraction) {
            // A report that comes after the end is dropped, so it cannot move the bar again.
            const std::shared_ptr<Run> run = weakRun.lock();
            if (run && !run->ended)
                terminal.setFraction(fraction);
        });
        std::lock_guard lock(run->mutex);
        run->handle = handle;
    });

    QTimer interruptWatch;
    // The timer fires only while the event loop spins, which is the case for as long as this
    // function waits below.
    QObject::connect(&interruptWatch, &QTimer::timeout, [run] {
        if (!Interrupt::requested())
            return;
        std::lock_guard lock(run->mutex);
        // This only asks for a stop. The wait goes on until a handler ends the run, and a tick
        // that found no handle is made good by the next one, 100 ms later.
        if (run->handle)
            run->handle->cancel = true;
    });
    interruptWatch.start(100);
    // exec() can return for an exit() that has nothing to do with this run, so only `ended`
    // finishes the wait.
    while (!run->ended)
        QCoreApplication::exec();
    interruptWatch.stop();
    // The presenter holds the run strongly; clearing it lets the run go and keeps a later message
    // from reaching it.
    setCompressionInfoPresenter({});
}

void makeVideo(const Cli::Request& request, Batch::Item& item, Terminal& terminal)
{
    auto run = std::make_shared<Run>();
    run->output = item.output;
    QString error;
    // An empty path means that no temporary could be made, and `error` then says why.
    run->temporary = OutputFile::makeTemporaryBeside(item.output, &error);
    if (run->temporary.isEmpty())
        return item.fail(error);
    NSFileManager::removeItemAtPath(run->temporary);   // the transcoder makes its destination itself
    terminal.setFraction(0);
    transcode(run, request, item, terminal);
    if (!run->error.isEmpty()) {
        // After an interrupt, whatever error ended the run counts as skipped, not as failed.
        if (Interrupt::requested()) {
            item.status = Batch::Status::Skipped;
            item.reason = run->error;
            return;
        }
        return item.fail(run->error);
    }
    const qint64 bytes = Batch::fileBytes(run->temporary);
    // An equal size counts as not smaller: with skipLarger, 5,000,000 bytes from 5,000,000 keeps
    // the original and drops the result.
    if (request.skipLarger && bytes >= item.bytesBefore) {
        NSFileManager::removeItemAtPath(run->temporary);
        item.status = Batch::Status::Kept;
        item.reason = QStringLiteral("the result (%1 bytes) was not smaller than the original; nothing written").arg(bytes);
        return;
    }
    // An existing output may be replaced only when the request forces it or works in place.
    if (!OutputFile::moveIntoPlace(run->temporary, item.output, request.force || request.inPlace, &error))
        return item.fail(error);
    // The times go on after the move, because only then does the new file stand under the output's
    // name.
    if (request.keepMetadata)
        OutputFile::copyFileTimes(item.input, item.output);
    item.status = Batch::Status::Done;
    item.bytesAfter = bytes;
}

} // namespace

// Works on a one-line copy of the text. With part file /v/p1.tmp and output /v/a.mp4, "Could not
// write /v/p1.tmp." becomes "cannot be transcoded: could not write /v/a.mp4".
QString plainError(const QString& text, const QString& partPath, const QString& outputPath)
{
    QString plain = text.simplified();
    // The checks for empty text matter: QString::replace with an empty search text would insert
    // the replacement between all characters.
    if (!partPath.isEmpty())
        plain.replace(partPath, outputPath);
    const QString partName = QFileInfo(partPath).fileName();
    if (!partName.isEmpty())
        plain.replace(partName, QFileInfo(outputPath).fileName());
    // A text of nothing but full stops ends up empty here and gives the short message without a
    // colon.
    while (plain.endsWith(QLatin1Char('.')))
        plain.chop(1);
    if (!plain.isEmpty())
        plain[0] = plain[0].toLower();
    return plain.isEmpty() ? QStringLiteral("cannot be transcoded") : QStringLiteral("cannot be transcoded: ") + plain;
}

int runVideo(const Cli::Request& request, Terminal& terminal, std::int64_t startNs)
{
    BatchCommand::Engine engine;
    // Judged by the file name alone; whether the file really opens as a video is found out in the
    // prepare step.
    engine.accepts = [](const QString& name) { return mediaKindForFileName(name) == MediaKind::Movie; };
    engine.prepare = [&request](Batch::Item& item) {
        if (const QString problem = InputFiles::checkFile(item.input); !problem.isEmpty())
            return item.fail(problem);
        const AVAssetPtr asset = AVURLAsset::assetWithURL(NSURL::fileURLWithPath(item.input));
        if (!asset->isReadable())
            return item.fail(QStringLiteral("is not a video Tessarin reads: %1").arg(asset->loadError().simplified()));
        const QSize shown = displaySize(*asset);
        // True for the invalid size of a file without a video track and also when either side is
        // zero.
        if (shown.isEmpty())
            return item.fail(QStringLiteral("has no video track"));
        item.extension = QStringLiteral("mp4");
        // The target is worked out from the size as shown, so a requested width means the width
        // the viewer sees, also for a rotated clip.
        item.size = request.command == Cli::Command::ResizeVideo ? resizeTarget(shown, request.width, request.height) : shown;
    };
    // An empty text means the name is accepted. The suffix is compared in lower case, so CLIP.MP4
    // passes and clip.mov is refused.
    engine.refuseOutputName = [&request](const Batch::Item& item) {
        const QString suffix = QFileInfo(item.output).suffix().toLower();
        if (suffix == QLatin1String("mp4") || suffix == QLatin1String("m4v"))
            return QString();
        return request.inPlace ? QStringLiteral("not replaced: %1 writes MP4, and replaces only files named .mp4 or .m4v").arg(commandName(request.command))
                               : QStringLiteral("%1 writes MP4 only (not Matroska, QuickTime or other containers): name the result .mp4 or .m4v")
                                     .arg(commandName(request.command));
    };
    engine.make = [&request, &terminal](Batch::Item& item) { makeVideo(request, item, terminal); };
    // Each run spins the application's one event loop and sets the shared presenter, so two runs
    // at once would disturb each other.
    engine.parallel = false;
    return BatchCommand::runBatch(request, terminal, engine, startNs);
}

} // namespace VideoCommands
