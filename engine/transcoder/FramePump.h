// The frame pump of one run: moves every sample from the reader to the writer, runs the frame
// step on each video frame, watches for failures and the cancel flag, and finishes the file.
// Runs on "compressQueue" (submitted by compressh264VideoInBackground).
#pragma once

#include "CompressionContext.h"
#include "CompressionTypes.h"

#include "platform/av/AVAssetReader.h"
#include "platform/av/AVAssetWriter.h"
#include "platform/av/CoreImage.h"
#include "platform/av/AVSettings.h"
#include "platform/av/CoreMedia.h"

struct FramePumpRun {
    AVAssetWriterRef writer;
    AVAssetReaderRef reader;
    CompressionErrorHandler errorHandler;
    CancelableCompressionRef handle;
    CompressionCancelHandler cancelHandler;
    AVAssetWriterInputRef videoInput;
    AVAssetReaderTrackOutputRef videoOutput;
    std::shared_ptr<const CGAffineTransform> transform;
    AVAssetWriterInputPixelBufferAdaptorRef adaptor;
    AVAssetWriterInputRef audioInput;
    AVAssetReaderTrackOutputRef audioOutput;
    CompressionCompletionHandler completionHandler;
    NSURL destination;
};

// Pumps until the run ends; calls exactly one of the run's handlers (the completion or a
// failed finish from the writer's completion thread, after this returns).
void runFramePump(FramePumpRun run);

// One video frame: turn it by `transform`, draw it into the context's output buffer and append
// that with the frame's presentation time. False when the frame cannot be drawn.
bool compressFrame(const CIContextRef& imageContext, CompressionContext& context, const CGAffineTransform& transform,
                   const AVAssetWriterInputPixelBufferAdaptorRef& adaptor, const CMSampleBufferRef& sample);
