// DemoLibrary: a generated library for --demo, so every tool has something to work on.
//
// populateIfEmpty(folder) writes, when `folder` holds no photo or movie yet:
// - 30 photos drawn from ten kinds of scenes (landscapes, night, forest, flowers, abstract
//   patterns, and portrait pictures stored sideways with EXIF orientation 6, so they are upright
//   only where the orientation is honoured), mostly JPEG with an EXIF capture date, two PNG and
//   one WebP;
// - near-duplicates among them: a resized copy, a recompressed copy, a slightly brightened copy
//   of one photo each, and all three of a fourth;
// - 6 short videos (H.264 with an AAC sine tone): landscape, portrait (stored sideways with a
//   rotation in the track matrix), one without sound, two whose first frames look alike but whose
//   lengths differ, and a wider one.
// Dates are fixed (2023–2024), so the order is the same on every machine. Each file is written
// whole or not at all; existing files are never touched.
//
// Thread: any (no GUI application needed). Takes a few seconds (the videos are encoded).
#pragma once

#include <QString>
#include <QStringList>

namespace DemoLibrary {

struct Result {
    QStringList written;    // paths of the files made
    QStringList problems;   // what could not be made (also written to the console)
};

// Fills `folder` when it holds no media file; otherwise does nothing.
Result populateIfEmpty(const QString& folder);
// Writes the demo files that are not there yet.
Result populate(const QString& folder);

} // namespace DemoLibrary
