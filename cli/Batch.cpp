#include "Batch.h"

#include "platform/foundation/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <map>
#include <optional>

namespace Batch {

namespace {

bool isHiddenBelow(const QString& relative)
{
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1Char('.')))
            return true;
    return false;
}

bool isUnder(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

void collectFolder(const QString& folder, const std::function<bool(const QString&)>& accepts, const QString& excluded,
                   std::vector<Item>& items)
{
    const QDir root(folder);
    const QString excludedAbsolute = excluded.isEmpty() ? QString() : QFileInfo(excluded).absoluteFilePath();
    QStringList found;
    QDirIterator walk(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        const QString name = walk.fileName();
        if (AtomicFile::isPartName(name) || isHiddenBelow(root.relativeFilePath(path)) || !accepts(name))
            continue;
        if (isUnder(QFileInfo(path).absoluteFilePath(), excludedAbsolute))
            continue;
        found << path;
    }
    found.sort();
    for (const QString& path : found) {
        Item item;
        item.input = path;
        const QString relative = root.relativeFilePath(QFileInfo(path).path());
        item.relativeDir = relative == QLatin1String(".") ? QString() : relative;
        items.push_back(std::move(item));
    }
}

struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> fileId(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileId {info.st_dev, info.st_ino};
}

} // namespace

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

std::vector<Item> collect(const QStringList& arguments, bool recursive, const std::function<bool(const QString&)>& accepts,
                          const QString& excluded)
{
    std::vector<Item> items;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (info.isDir() && recursive) {
            collectFolder(argument, accepts, excluded, items);
            continue;
        }
        Item item;
        item.input = argument;   // a file named is taken whatever its name
        if (!info.exists() && !info.isSymLink())
            item.fail(QStringLiteral("no such file"));
        else if (info.isDir())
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
    for (const QString& input : request.inputs)
        folderNamed = folderNamed || QFileInfo(input).isDir();
    const QFileInfo output(request.output);
    layout.toFolder = request.command == Cli::Command::CompressPhotos || items.size() > 1 || folderNamed
        || !request.suffix.isEmpty() || !request.nameTemplate.isEmpty() || output.isDir()
        || request.output.endsWith(QLatin1Char('/'));
    if (!request.nameTemplate.isEmpty())
        layout.nameTemplate = request.nameTemplate;
    else if (!request.suffix.isEmpty())
        layout.nameTemplate = QStringLiteral("{name}") + request.suffix + QStringLiteral(".{ext}");
    else
        layout.nameTemplate = QStringLiteral("{name}.{ext}");
    return layout;
}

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
    for (const Item& item : items) {
        inputPaths.insert(QFileInfo(item.input).absoluteFilePath(), item.input);
        if (const auto id = fileId(item.input))
            inputIds.emplace(*id, item.input);
    }
    for (const Item& item : items) {
        if (!item.pending())
            continue;
        QString input = inputPaths.value(QFileInfo(item.output).absoluteFilePath());
        if (const auto id = input.isEmpty() ? fileId(item.output) : std::nullopt; id && inputIds.count(*id))
            input = inputIds.at(*id);
        if (!input.isEmpty())
            return QStringLiteral("%1: the output %2 is the input %3; an input is never written over (--in-place replaces each input with its result)")
                .arg(item.input, item.output, input);
    }
    return {};
}

void claimOutputs(std::vector<Item>& items)
{
    QHash<QString, QString> claimedBy;
    for (Item& item : items) {
        if (!item.pending())
            continue;
        const QString key = QFileInfo(item.output).absoluteFilePath();
        if (claimedBy.contains(key))
            item.fail(QStringLiteral("would write %1 as %2 does; rename one of them or use --name").arg(item.output, claimedBy[key]));
        else
            claimedBy.insert(key, item.input);
    }
}

qint64 fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace Batch
