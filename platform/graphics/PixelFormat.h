// Format conversion that stays on the calling thread.
//
// QImage::convertToFormat splits a large picture into pieces for Qt's global thread pool and
// waits for them. Those pool threads are not ours: they run at the priority of whoever started
// them, however low the caller's, and the main thread's own painting (a large fill is split the
// same way) queues behind every piece. A worker that converts a 24-megapixel photo could hold up
// the window's repaint for a tenth of a second. Converted a strip of rows at a time, each strip
// too small to be split, the work stays on the calling thread.
// Thread: any; the function is pure.
#pragma once

#include <QImage>

// `image` in `format`, converted on this thread; `image` itself when it is in that format
// already. Null when `image` is null or the result cannot be allocated.
QImage convertedOnThisThread(const QImage& image, QImage::Format format);
