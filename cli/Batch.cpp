/*
 * Turns the files and folders of a command line into a list of items, gives each an output path
 * and finds clashes between paths before a result is written. The vector of Item is the state the
 * steps share: collect builds it, layoutFor and placeOutputs settle where results go, then
 * refuseInputsAsOutputs and claimOutputs read those paths, so both must run after placement. An
 * item that fails stays in the list, and the later steps pass over it by asking pending(). Paths
 * are compared as cleaned absolute text and, against inputs, also by device and inode.
 */
#include "Batch.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/photos/LibraryWalk.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>

namespace Batch {

namespace {

// Both paths must be absolute and clean, as the test is on text alone. The added slash keeps
// "/a/output/x.jpg" from counting as under "/a/out". An empty folder means nothing is excluded;
// without that test each absolute path would match.
bool isUnder(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// An absolute, clean path from names only (nothing here reads the file system).
QString absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void collectFolder(const QString& folder, const std::function<bool(const QString&)>& accepts, const QString& excluded,
                   std::vector<Item>& items)
{
    // The library's walk: names byte for byte, hidden entries (our part files among them) and
    // links to folders left out.
    const QString root = absolute(folder);
    // An empty string has to stay empty: made absolute it would name the current folder, and the
    // files below that would be left out.
    const QString excludedAbsolute = excluded.isEmpty() ? QString() : absolute(excluded);
    std::vector<FoundFile> found = walkLibrary(root, {});
    // Sorting by bytes makes the order independent of the walk and the locale ("B.jpg" comes
    // before "a.jpg"). The order matters later: of two items with the same output, claimOutputs
    // lets the earlier one keep it.
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
        return FilePath::toBytes(a.path) < FilePath::toBytes(b.path);
    });
    // The root folder already ends in a slash. A second one would make the prefix a character too
    // long and cut "/a.jpg" down to ".jpg".
    const QString prefix = root == QLatin1String("/") ? root : root + QLatin1Char('/');
    for (const FoundFile& file : found) {
        const QString relative = file.path.mid(prefix.size());
        // For "trip/a.jpg" the slash is at 4, so the name is "a.jpg" and relativeDir "trip". A
        // file directly in the folder gives -1, and mid(0) is then the whole name.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        if (AtomicFile::isPartName(relative.mid(slash + 1)) || !accepts(relative.mid(slash + 1)) || isUnder(file.path, excludedAbsolute))
            continue;
        Item item;
        item.input = QDir::cleanPath(QDir(folder).filePath(relative));   // as the person named the folder
        item.relativeDir = slash < 0 ? QString() : relative.left(slash);
        items.push_back(std::move(item));
    }
}

// An inode number is unique only within its device, so both are needed. The defaulted comparison
// supplies the ordering std::map asks of its keys.
struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

// stat() follows links, so a link and its target give the same id, as two hard links do. No id is
// the usual case for an output that does not exist yet.
std::optional<FileId> fileId(const QString& path)
{
    struct stat info {};
    if (::stat(FilePath::toBytes(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId {info.st_dev, info.st_ino};
}

} // namespace

// There is no default label, so the compiler can warn when a new status has no word here. The help
// text lists the same words for --json.
QString statusName(Status status)
{
    switch (status) {
    case Status::Planned: return QStringLiteral("planned");
    case Status::Done: return QStringLiteral("done");
    case Status::Failed: return QStringLiteral("failed");
    case Status::Skipped: return QStringLiteral("skipped");
    case Status::Kept: return QStringLiteral("kept");
    }
    return {};
}

// Items follow the order of the arguments and duplicates are kept. A folder taken with `recursive`
// adds as many items as it has accepted files, so an empty one adds none and is not a failure.
std::vector<Item> collect(const QStringList& arguments, bool recursive, const std::function<bool(const QString&)>& accepts,
                          const QString& excluded)
{
    std::vector<Item> items;
    for (const QString& argument : arguments) {
        const QByteArray bytes = FilePath::toBytes(argument);
        struct stat info {};
        const bool exists = ::stat(bytes.constData(), &info) == 0;
        const bool isDir = exists && S_ISDIR(info.st_mode);
        if (isDir && recursive) {
            collectFolder(argument, accepts, excluded, items);
            continue;
        }
        Item item;
        item.input = argument;   // a file named is taken whatever its name
        // A link whose target is missing fails stat() but passes lstat(). It is there, so it is
        // not called missing and stays pending for the later steps.
        if (!exists && ::lstat(bytes.constData(), &info) != 0)
            item.fail(QStringLiteral("no such file"));
        else if (isDir)
            item.fail(QStringLiteral("is a folder (add -r to take the files in it)"));
        items.push_back(std::move(item));
    }
    return items;
}

Layout layoutFor(const Cli::Request& request, const std::vector<Item>& items)
{
    Layout layout;
    layout.inPlace = request.inPlace;
    layout.output = request.output;
    bool folderNamed = false;
    bool isFolder = false;
    for (const QString& input : request.inputs)
        folderNamed = folderNamed || (NSFileManager::fileExistsAtPath(input, &isFolder) && isFolder);
    const bool outputIsFolder = NSFileManager::fileExistsAtPath(request.output, &isFolder) && isFolder;
    // Failed items count in items.size(), so naming two files means a folder even when one is
    // missing. folderNamed is asked separately because a folder holding a single photo gives just
    // one item.
    layout.toFolder = request.command == Cli::Command::CompressPhotos || items.size() > 1 || folderNamed
        || !request.suffix.isEmpty() || !request.nameTemplate.isEmpty() || outputIsFolder
        || request.output.endsWith(QLatin1Char('/'));
    // A name template wins over a suffix. The suffix "_small" becomes "{name}_small.{ext}", which
    // turns photo.jpg into photo_small.jpg.
    if (!request.nameTemplate.isEmpty())
        layout.nameTemplate = request.nameTemplate;
    else if (!request.suffix.isEmpty())
        layout.nameTemplate = QStringLiteral("{name}") + request.suffix + QStringLiteral(".{ext}");
    else
        layout.nameTemplate = QStringLiteral("{name}.{ext}");
    return layout;
}

// "{name}_{w}x{h}.{ext}" for photo.png, "jpg" and 1024 by 768 gives "photo_1024x768.jpg". Only the
// last extension is dropped, so "a.b.png" has the name "a.b". An unknown size is written as 0.
QString expandName(const QString& nameTemplate, const QString& input, const QString& extension, QSize size)
{
    QString name = nameTemplate;
    name.replace(QStringLiteral("{name}"), QFileInfo(input).completeBaseName());
    name.replace(QStringLiteral("{ext}"), extension);
    name.replace(QStringLiteral("{w}"), size.isValid() ? QString::number(size.width()) : QStringLiteral("0"));
    name.replace(QStringLiteral("{h}"), size.isValid() ? QString::number(size.height()) : QStringLiteral("0"));
    return name;
}

void placeOutputs(std::vector<Item>& items, const Layout& layout)
{
    for (Item& item : items) {
        if (!item.pending())
            continue;
        if (layout.inPlace) {
            item.output = item.input;
        } else if (!layout.toFolder) {
            item.output = layout.output;
        } else {
            // Keeps the subfolders of a folder that was walked: with output "small",
            // photos/trip/a.png has relativeDir "trip" and, as a jpg, goes to small/trip/a.jpg.
            // Extension and size must be filled in by now, since the name is built from them.
            const QDir folder(QDir(layout.output).filePath(item.relativeDir));
            item.output = QDir::cleanPath(folder.filePath(expandName(layout.nameTemplate, item.input, item.extension, item.size)));
        }
    }
}

QString refuseInputsAsOutputs(const std::vector<Item>& items, bool inPlace)
{
    if (inPlace)
        return {};
    QHash<QString, QString> inputPaths;
    std::map<FileId, QString> inputIds;
    // Failed inputs are recorded too: they will not be processed, but another item's result must
    // not replace them either.
    for (const Item& item : items) {
        inputPaths.insert(absolute(item.input), item.input);
        if (const auto id = fileId(item.input))
            inputIds.emplace(*id, item.input);
    }
    for (const Item& item : items) {
        if (!item.pending())
            continue;
        QString input = inputPaths.value(absolute(item.output));
        // Only when the text does not match is the output looked up on disk. This catches an input
        // reached by another name, such as a hard link or a path through a linked folder.
        if (const auto id = input.isEmpty() ? fileId(item.output) : std::nullopt; id && inputIds.count(*id))
            input = inputIds.at(*id);
        if (!input.isEmpty())
            return QStringLiteral("%1: the output %2 is the input %3; an input is never written over (--in-place replaces each input with its result)")
                .arg(item.input, item.output, input);
    }
    return {};
}

// The first item in the list keeps the path. With a.heic and a.png both becoming small/a.jpg,
// a.heic is made and a.png fails with a reason naming a.heic. Failed items claim nothing, so they
// do not block others.
void claimOutputs(std::vector<Item>& items)
{
    QHash<QString, QString> claimedBy;
    for (Item& item : items) {
        if (!item.pending())
            continue;
        const QString key = absolute(item.output);
        if (claimedBy.contains(key))
            item.fail(QStringLiteral("would write %1 as %2 does; rename one of them or use --name").arg(item.output, claimedBy[key]));
        else
            claimedBy.insert(key, item.input);
    }
}

// -1 keeps a missing file apart from an empty one, whose size is 0.
qint64 fileBytes(const QString& path)
{
    const std::optional<std::uint64_t> size = NSFileManager::fileSizeAtPath(path);
    return size ? qint64(*size) : -1;
}

} // namespace Batch
