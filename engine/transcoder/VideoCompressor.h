// compressh264VideoInBackground: re-encodes one movie file into a new MPEG-4 file with H.264
// video and AAC audio.
//
//   auto handle = compressh264VideoInBackground(source, destination, std::nullopt,
//       CompressionTransform::identity, defaultConfig(), onDone, onError, onCancel);
//   handle->cancel = true;   // later, from any thread, to stop the run
//
// Contract
// - Call from a background thread (never the main thread): the set-up opens the source there.
// - `destination` must not exist (callers delete an old file first); the transcoder never
//   deletes files except an unfinished output when a run is cancelled.
// - At most one handler runs, once:
//     errorHandler  before this function returns for set-up failures (on the caller's thread),
//                   later on the queue "compressQueue" for failures while copying, or on a
//                   global queue thread when the file cannot be finished;
//     cancelHandler on "compressQueue" after `cancel` was set;
//     completionHandler on a global queue thread once the file is complete.
//   None runs for a source without an audio track: the console line "no audio detected,
//   removed the track" is written and the info message "Video has no sound.Please select
//   another video" goes to the installed presenter (CompressionInfo.h).
// - `size` absent: the stored frame size of the source's video track. `size` given: the size
//   as the viewer sees it; for a source stored sideways (a quarter turn in its track transform)
//   the stored frames are encoded at the swapped size. Odd sides are rounded down to even
//   (with a console line). A side below 2, a frame no H.264 level holds at the source's frame
//   rate (H264Level.h) or a side over 8192 pixels ends in errorHandler with a CompressionError
//   before any file is made.
// - Level: the configuration's (High 4.1) for every frame level 4.1 holds; larger frames are
//   marked with the lowest High level that holds them (H264Level.h), at the same bit rate and
//   key-frame interval.
// - With CompressionTransform::identity the source track's rotation is written into the output
//   track, so a portrait recording still plays upright.
// - Runs are pumped one after another on one serial queue, in the order they were started.
#pragma once

#include "CompressionTypes.h"

#include <optional>

CancelableCompressionRef compressh264VideoInBackground(const NSURL& videoToCompress, const NSURL& destinationPath,
                                                       std::optional<CompressionSize> size, CompressionTransform compressionTransform,
                                                       const CompressionConfig& compressionConfig,
                                                       CompressionCompletionHandler completionHandler,
                                                       CompressionErrorHandler errorHandler, CompressionCancelHandler cancelHandler);
