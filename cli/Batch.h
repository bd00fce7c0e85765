// Batch: the files one tessarin-cli run works on, where each result goes, and the checks made
// before anything is written.
//
//   items = Batch::collect(request.inputs, request.recursive, accepts, excluded);
//   ... each command fills item.size / item.extension (or fails the item) ...
//   Batch::placeOutputs(items, Batch::layoutFor(request, items));
//   if (QString refusal = Batch::refuseInputsAsOutputs(items); !refusal.isEmpty()) -> exit 2
//   Batch::claimOutputs(items);
//
// Pure apart from reading folders and stat(); any thread.
#pragma once

#include "cli/CliOptions.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace Batch {

enum class Status { Planned, Done, Failed, Skipped, Kept };
QString statusName(Status status);

struct Item {
    QString input;
    QString relativeDir;    // the input's folder below a folder named with -r ("" otherwise)
    QString extension;      // of the result, without the dot ("jpg", "png", "mp4")
    QSize size;             // of the result in pixels, when known (for {w} and {h})
    QString output;
    qint64 bytesBefore = -1;
    qint64 bytesAfter = -1;
    Status status = Status::Planned;
    QString reason;         // why it failed, was skipped or kept

    bool pending() const { return status == Status::Planned; }
    void fail(QString why)
    {
        status = Status::Failed;
        reason = std::move(why);
    }
};

// The files named, and with `recursive` the files below each folder named whose names
// `accepts` takes (hidden files and folders, our part files and anything under `excluded` left
// out), each folder's files sorted. A missing path or a folder without `recursive` gives a
// failed item saying so.
std::vector<Item> collect(const QStringList& arguments, bool recursive, const std::function<bool(const QString&)>& accepts,
                          const QString& excluded = {});

struct Layout {
    bool inPlace = false;
    bool toFolder = false;    // `output` is a folder; else it is the one result's file
    QString output;
    QString nameTemplate;     // {name} {ext} {w} {h}
};

// -o names a folder for compress-photos, for several inputs, for a folder named, with
// --suffix or --name, or when it is an existing folder (or ends in '/'); else the one file.
Layout layoutFor(const Cli::Request& request, const std::vector<Item>& items);

// `nameTemplate` filled in for `input` (its name without the last extension), `extension` and
// `size`.
QString expandName(const QString& nameTemplate, const QString& input, const QString& extension, QSize size);

// Sets `output` of every pending item.
void placeOutputs(std::vector<Item>& items, const Layout& layout);

// One line naming the first pending item whose output is one of the inputs (the same path, or
// the same file through another name: device and inode), else empty. Never allowed, --force
// or not; with `inPlace` (where each output is its input) there is nothing to refuse.
QString refuseInputsAsOutputs(const std::vector<Item>& items, bool inPlace);

// Fails every pending item whose output a pending item before it writes.
void claimOutputs(std::vector<Item>& items);

// The size of the file at `path` in bytes; −1 when there is none.
qint64 fileBytes(const QString& path);

} // namespace Batch
