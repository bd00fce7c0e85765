// LibraryWalk: the media files of a library folder, as the file system names them (internal
// to platform/photos).
//
// Sub-folders are walked (links to folders are not followed; hidden entries and the folders in
// `skip` are left out). An entry counts when its name is a photo or movie name
// (mediaKindForFileName) and it is, or links to, a regular file. Names are kept byte for byte
// (FilePath), whatever their encoding.
//
// Entries with a media name that cannot be a library item are skipped with one console line
// each, and never opened: FIFOs, sockets, devices, links to any of these, links to folders,
// broken links and link loops. Reading a FIFO would block; nothing here opens a file.
//
// Thread: any.
#pragma once

#include "MediaProbe.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

struct FileStampInfo {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t ctimeNs = 0;   // status change: set by the system on every write, never by tools

    bool sameFile(const FileStampInfo& other) const { return device == other.device && inode == other.inode; }
};

struct FoundFile {
    QString path;          // FilePath form
    MediaKind kind = MediaKind::None;
    FileStampInfo stamp;   // of the file itself (a link's target)
    bool viaLink = false;  // the entry is a symbolic link
};

// `root` and `skip` are absolute, clean paths in FilePath form.
std::vector<FoundFile> walkLibrary(const QString& root, const QSet<QString>& skip);

// Size, time and identity of the file at `path`, following links; nullopt when it is not a
// regular file or cannot be reached.
std::optional<FileStampInfo> statFile(const QString& path);
