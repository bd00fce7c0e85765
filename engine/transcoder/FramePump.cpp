/*
 * Moves a source's video and sound from the reader to the writer in a single loop. Each pass
 * checks for failure and cancelling, then takes at most one sample per track, so neither track
 * holds up the other. Video samples go through compressFrame, which turns the picture and draws it
 * into the one output buffer kept in CompressionContext; sound samples are appended as they come.
 * The loop ends in exactly one way: failure, cancel, or the finish request, whose completion then
 * reports the outcome.
 */
#include "FramePump.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Makes (on the first frame) and fills the output buffer from a bitmap of the frame.
CVPixelBufferRef pixelBufferFromImage(CompressionContext& context, const CGImageRef& image)
{
    const std::size_t w = CGImageGetWidth(image), h = CGImageGetHeight(image);
    CVPixelBufferAttributes attributes;
    attributes.cgImageCompatibility = true;
    attributes.cgBitmapContextCompatibility = true;
    // The first bitmap fixes the buffer's size for the whole run; later frames reuse the buffer.
    if (!context.pxbuffer
        && CVPixelBufferCreate(kCFAllocatorSystemDefault, w, h, kCVPixelFormatType_32ARGB, &attributes, &context.pxbuffer) != kCVReturnSuccess)
        return nullptr;
    CVPixelBufferLockBaseAddress(context.pxbuffer, 0);
    // The base address is what the context is made on; asking for it again each frame would
    // have the buffer render its last picture into RGB bytes nobody reads.
    if (!context.cgContext) {
        void* pxdata = CVPixelBufferGetBaseAddress(context.pxbuffer);
        context.cgContext = CGBitmapContextCreate(pxdata, CVPixelBufferGetWidth(context.pxbuffer), CVPixelBufferGetHeight(context.pxbuffer), 8,
                                                  CVPixelBufferGetBytesPerRow(context.pxbuffer), context.colorSpace, kCGImageAlphaNoneSkipFirst);
    }
    // The whole buffer: the same rect as the bitmap unless a source changes its frame size midway.
    const CGRect whole = CGRectMake(0, 0, static_cast<double>(CVPixelBufferGetWidth(context.pxbuffer)),
                                    static_cast<double>(CVPixelBufferGetHeight(context.pxbuffer)));
    // The result is kept until after the unlock, so a failed draw leaves the buffer unlocked too.
    // A context that could not be made counts as a failed draw.
    const bool drawn = context.cgContext && CGContextDrawImage(context.cgContext, whole, image);
    CVPixelBufferUnlockBaseAddress(context.pxbuffer, 0);
    return drawn ? context.pxbuffer : nullptr;
}

} // namespace

// Returns false when the sample has no picture or the picture cannot be drawn, which ends the run.
// A refused append still returns true.
bool compressFrame(const CIContextRef& imageContext, CompressionContext& context, const CGAffineTransform& transform,
                   const AVAssetWriterInputPixelBufferAdaptorRef& adaptor, const CMSampleBufferRef& sample)
{
    const CMTime presentationTime = CMSampleBufferGetPresentationTimeStamp(sample);
    const CVImageBufferRef imageBuffer = CMSampleBufferGetImageBuffer(sample);
    if (!imageBuffer)
        return false;
    CVPixelBufferLockBaseAddress(imageBuffer, 0);
    const CIImageRef image = CIImage::initWithCVPixelBuffer(imageBuffer)->imageByApplyingTransform(transform);
    // The extent is that of the turned picture and may lie at negative coordinates: 1920 × 1080
    // under rotate270 covers x 0 to 1080 and y -1920 to 0, which gives a 1080 × 1920 bitmap.
    const CGImageRef bitmap = imageContext->createCGImage(image, image->extent());
    const CVPixelBufferRef output = bitmap ? pixelBufferFromImage(context, bitmap) : nullptr;
    CVPixelBufferUnlockBaseAddress(imageBuffer, 0);
    if (!output)
        return false;
    adaptor->appendPixelBufferWithPresentationTime(output, presentationTime); // a refusal shows as the writer's status
    return true;
}

// Blocks its thread until the run has failed, was cancelled or has been handed to the writer for
// finishing. An error or cancel handler called from the loop runs on this same thread.
void runFramePump(FramePumpRun run)
{
    const auto eaglContext = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    const auto imageContext = CIContext::contextWithEAGLContext(eaglContext);
    auto context = std::make_shared<CompressionContext>();
    context->colorSpace = CGColorSpaceCreateDeviceRGB();
    bool videoDone = false;
    bool audioDone = false;
    long long framesDrawn = 0;

    // Progress: the part of the source's duration both tracks have been written up to.
    const double sourceSeconds = CMTimeGetSeconds(run.reader->timeRange().duration);
    double videoSeconds = 0, audioSeconds = 0;
    // A sample without a usable time or duration gives a non-finite end, which counts as 0 here so
    // that it cannot spoil the fraction.
    auto endOf = [](const CMSampleBufferRef& sample) {
        const double end = CMTimeGetSeconds(CMTimeAdd(CMSampleBufferGetPresentationTimeStamp(sample), CMSampleBufferGetDuration(sample)));
        return std::isfinite(end) ? end : 0.0;
    };
    auto reportProgress = [&] {
        // Written as a negation so that a NaN duration is caught as well as 0; no fraction is
        // reported then.
        if (!(sourceSeconds > 0))
            return;
        // The slower track decides. In a 10 s source with video written to 4 s and sound to 6 s
        // this gives 0.4; once the video has ended it counts as 10 s, and the sound's 6 s gives
        // 0.6.
        const double written = std::min(videoDone ? sourceSeconds : videoSeconds, audioDone ? sourceSeconds : audioSeconds);
        run.handle->reportProgress(std::min(written / sourceSeconds, 1.0));
    };

    // Shared by failure and cancel; the loop must return after it, since reader and writer are
    // both cancelled.
    auto stop = [&] {
        run.reader->cancelReading();
        run.writer->cancelWriting();
        context->drop();
    };
    auto failWith = [&](const NSError& error) {
        stop();
        if (run.errorHandler)
            run.errorHandler(error);
    };
    if (!imageContext) {
        failWith(CompressionError(QStringLiteral("Cannot create an image context")));
        return;
    }

    for (;;) {
        // Failures are looked at before the cancel flag, so a run that has failed and was also
        // cancelled reports the error.
        if (run.writer->status() == AVAssetWriterStatusFailed) {
            failWith(run.writer->error().value_or(CompressionError(QStringLiteral("The writer failed"))));
            return;
        }
        if (run.reader->status() == AVAssetReaderStatusFailed) {
            failWith(run.reader->error().value_or(CompressionError(QStringLiteral("The reader failed"))));
            return;
        }
        // Relaxed order is enough because the flag stands alone; no other data is read on the
        // strength of it.
        if (run.handle->cancel.load(std::memory_order_relaxed)) {
            stop();
            if (run.cancelHandler)
                run.cancelHandler();
            return;
        }

        if (run.videoInput->isReadyForMoreMediaData()) {
            const CMSampleBufferRef sample = run.videoOutput->copyNextSampleBuffer();
            // No sample means the end of the track or a failed reader. Both close the input here;
            // the status check at the bottom of the loop tells them apart.
            if (sample && CMSampleBufferDataIsReady(sample)) {
                if (!compressFrame(imageContext, *context, *run.transform, run.adaptor, sample)) {
                    failWith(CompressionError(QStringLiteral("Cannot draw video frame")));
                    return;
                }
                ++framesDrawn;
                videoSeconds = endOf(sample);
            } else {
                // The branch can be entered again on later passes while the sound is still being
                // written; the flag keeps markAsFinished to one call.
                if (!videoDone)
                    run.videoInput->markAsFinished();
                videoDone = true;
            }
        }

        if (run.audioInput->isReadyForMoreMediaData()) {
            const CMSampleBufferRef sample = run.audioOutput->copyNextSampleBuffer();
            if (sample && CMSampleBufferDataIsReady(sample)) {
                run.audioInput->appendSampleBuffer(sample);
                audioSeconds = endOf(sample);
            } else {
                if (!audioDone)
                    run.audioInput->markAsFinished();
                audioDone = true;
            }
        }

        reportProgress();
        // Keeps the loop from using a whole core while neither input is ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // A track that ended because the reader failed is not a finished file: the next pass
        // reports the failure.
        if (videoDone && audioDone && run.reader->status() != AVAssetReaderStatusFailed
            && run.writer->status() != AVAssetWriterStatusFailed) {
            // Without this check a source whose video yields no sample would end as a finished
            // file without a picture.
            if (framesDrawn == 0) {
                failWith(CompressionError(QStringLiteral("The video track has no frames that can be decoded")));
                return;
            }
            auto writer = run.writer;
            // The completion may run after this function has returned, so it captures its own
            // copies of everything it needs. Holding the writer and the context keeps both alive
            // until then.
            run.writer->finishWritingWithCompletionHandler(
                [writer, context, handle = run.handle, completion = run.completionHandler, onError = run.errorHandler,
                 destination = run.destination] {
                    // The buffer is released whether or not the writer succeeded.
                    context->drop();
                    if (writer->status() == AVAssetWriterStatusCompleted) {
                        handle->reportProgress(1.0, true); // reaches the main queue before any screen work of the completion
                        if (completion)
                            completion(destination);
                    } else if (onError) {
                        onError(writer->error().value_or(CompressionError(QStringLiteral("Cannot finish the video file"))));
                    }
                });
            return;
        }
    }
}
