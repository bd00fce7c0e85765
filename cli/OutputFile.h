// OutputFile: how tessarin-cli puts a result in place, on the platform's crash-safe writes
// (platform/foundation/AtomicFile.h). Every output is written under a hidden part-file name in
// its final folder, flushed to disk, then renamed to its final name in one step, so an
// interrupted or failed write never leaves a partial file under the final name (and the app's
// library scanner never indexes a part file). Without `force` an existing file is never
// replaced: the final rename refuses when a file appeared there meanwhile.
//
// Thread: any; the functions keep no state.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace OutputFile {

// The reason `path` cannot be written without replacing a file (it exists and `force` is off,
// or it is a folder), else empty.
QString checkFree(const QString& path, bool force);

// A fresh part-file path beside `finalPath` that ends in the same suffix (so tools that go by
// the name see the right format). Nothing is created; empty with `error` set when the folder
// does not exist.
QString makeTemporaryBeside(const QString& finalPath, QString* error);

// Moves the finished file at `temporaryPath` to `finalPath` (replacing a file there only with
// `force`). On failure the temporary file is removed and `error` says why.
bool moveIntoPlace(const QString& temporaryPath, const QString& finalPath, bool force, QString* error);

// Writes `bytes` to `finalPath` through a part file as above.
bool write(const QString& finalPath, const QByteArray& bytes, bool force, QString* error);

// True when `name` in `folder` is a part file of ours, exactly as we name them (not merely a
// name that contains the marker), a regular file last modified before `olderThanNs`
// (nanoseconds since the epoch).
bool isStalePart(const QString& name, const QString& folder, std::int64_t olderThanNs);

// Removes from `folder` (not below it) the part files an earlier run left behind (a kill in
// the middle of a write): our exact names only, older than `olderThanNs` so the part files of
// this run are left alone. Returns how many went.
int removeStaleParts(const QString& folder, std::int64_t olderThanNs);

// Sets the access and modification times of `to` to those of `from`; false when it cannot.
bool copyFileTimes(const QString& from, const QString& to);

} // namespace OutputFile
