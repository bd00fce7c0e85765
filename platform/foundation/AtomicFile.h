// Crash-safe file writes: a file is written under a hidden temporary name in its final folder,
// flushed to disk, and only then renamed to its final name. A kill or a full disk at any moment
// leaves either no file or the complete file under the final name, never a part of one.
//
// The temporary ("part") file of `<folder>/<name>` is `<folder>/.<name>.tessarin-part-<random>`.
// Any name containing ".tessarin-part-" is such a file: the library scanner never indexes one,
// and removeLeftovers() deletes the ones an earlier run left behind.
//
// Thread: any. The functions keep no state; a PartFile belongs to one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace AtomicFile {

// What commit() does when a file already has the final name.
enum class Existing { Replace, Keep };

// The marker every part file's name contains.
inline constexpr char kPartMarker[] = ".tessarin-part-";

// A fresh part-file path for `finalPath` (nothing is created).
QString partPathFor(const QString& finalPath);
// True when `fileName` (a name or a path) names a part file.
bool isPartName(const QString& fileName);

// Flushes the finished part file at `partPath` to disk and renames it to `finalPath`, then
// flushes the folder. With Existing::Keep an existing `finalPath` is never replaced: the call
// fails with `*alreadyExists` set (when given) and the part file stays, so the caller can try
// another name. On any other failure the part file is removed. Returns false with a reason.
bool commit(const QString& partPath, const QString& finalPath, Existing existing, QString* error,
            bool* alreadyExists = nullptr);

// Writes `data` to `finalPath` through a part file (see commit()). A failed write leaves no
// part file and an existing `finalPath` untouched.
bool writeFile(const QString& finalPath, const QByteArray& data, QString* error);

// Copies `source` to `finalPath` through a part file, never replacing an existing file.
bool copyFile(const QString& source, const QString& finalPath, QString* error);

// Deletes the part files in `folder` (and below it when `recursive`; links to folders are not
// followed) last modified before `olderThanNs` (nanoseconds since the epoch; the process's start
// time), so that part files of writes still running in this process are left alone. Returns
// how many went.
int removeLeftovers(const QString& folder, bool recursive, std::int64_t olderThanNs);
// Now, in nanoseconds since the epoch (for removeLeftovers).
std::int64_t nowNs();

// A part file open for writing; removed on destruction unless committed.
// Use: PartFile part(final); part.open(&e) && part.write(data, &e) && part.commit(Existing::Keep, &e).
class PartFile {
public:
    explicit PartFile(QString finalPath);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates the part file (it must not exist). False with a reason when it cannot.
    bool open(QString* error);
    // Appends all of `data`; false with a reason (e.g. "No space left on device").
    bool write(const QByteArray& data, QString* error);
    // Closes and commits to finalPath() (see AtomicFile::commit). After a failure with
    // `*alreadyExists` the part file stays: setFinalPath() and commit again.
    bool commit(Existing existing, QString* error, bool* alreadyExists = nullptr);
    void setFinalPath(const QString& finalPath) { m_finalPath = finalPath; }

    const QString& finalPath() const { return m_finalPath; }
    const QString& partPath() const { return m_partPath; }

private:
    QString m_finalPath;
    QString m_partPath;
    int m_fd = -1;
    bool m_done = false;
};

} // namespace AtomicFile
