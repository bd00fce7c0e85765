// Crash-safe file writes: a file is written under a hidden temporary name in its final folder,
// flushed to disk, and only then renamed to its final name. A kill or a full disk at any moment
// leaves either no file or the complete file under the final name, never a part of one.
//
// The temporary ("part") file of `<folder>/<name>` is `<folder>/.tessarin-part-<random>`: the
// marker and 16 lowercase hex digits, 31 bytes whatever the final name, so that a final name of
// the file system's longest length (255 bytes) can still be written. A caller that needs the
// part file's type seen by its extension (a muxer choosing by name) may add ".<ext>" of at most
// 16 ASCII letters and digits. Only names of exactly this form are part files (isPartFileName);
// a person's "holiday.tessarin-part-2.jpg" is not one. removeLeftovers() deletes the ones an
// earlier run left behind, in the folders it is given, which must be folders this application
// writes into.
//
// Thread: any. The functions keep no state; a PartFile belongs to one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace AtomicFile {

// What commit() does when a file already has the final name.
enum class Existing { Replace, Keep };

// The start of every part file's name.
inline constexpr char kPartMarker[] = ".tessarin-part-";
// Hex digits of the random tail.
inline constexpr int kPartRandomDigits = 16;
// Longest extension a caller may add to a part name (without its dot).
inline constexpr int kPartMaxExtension = 16;

// A fresh part-file path beside `finalPath` (nothing is created).
QString partPathFor(const QString& finalPath);
// True when the file name `name` (bytes, no folder) is exactly of the part-file form.
bool isPartFileName(QByteArrayView name);
// The same for a name or a path (only its last component is looked at).
bool isPartName(const QString& fileNameOrPath);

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

// Deletes the part files (isPartFileName, regular files only) in `folder` (and below it when
// `recursive`; links to folders are not followed) last modified before `olderThanNs` (nanoseconds since the epoch; the process's start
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
