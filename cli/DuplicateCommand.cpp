#include "DuplicateCommand.h"

#include "cli/DuplicateGroups.h"
#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "duplicates/DuplicateFinder.h"
#include "platform/photos/AssetPictures.h"
#include "platform/photos/AssetRecord.h"
#include "platform/photos/MediaProbe.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace DuplicateCommand {

namespace {

constexpr double kPhoneWindowWidth = 390;

struct Candidate {
    QString path;
    QByteArray comparisonJpeg;   // empty: the file failed
    QString error;
};

// The files to look at, in the order found, each file once.
std::vector<Candidate> collectFiles(const QStringList& arguments, MediaKind kind, std::vector<DuplicateGroups::FileError>& errors)
{
    std::vector<Candidate> files;
    std::set<std::pair<dev_t, ino_t>> seen;
    auto add = [&](const QString& path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !seen.insert({info.st_dev, info.st_ino}).second)
            return;
        files.push_back({path, {}, {}});
    };
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (!info.exists()) {
            errors.push_back({argument, QStringLiteral("no such file or folder")});
            continue;
        }
        if (!info.isDir()) {
            add(argument);   // a file named on the command line is looked at whatever its name
            continue;
        }
        QStringList found;
        QDirIterator walk(argument, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (mediaKindForFileName(QFileInfo(path).fileName()) == kind)
                found << path;
        }
        found.sort();
        for (const QString& path : found)
            add(path);
    }
    return files;
}

// The comparison encoding of one file, as the finder makes it; empty with `error` set on failure.
QByteArray comparisonJpeg(const QString& path, MediaKind kind, QString* error)
{
    if (const QString problem = InputFiles::checkFile(path); !problem.isEmpty()) {
        *error = problem;
        return {};
    }
    QString reason;
    const std::optional<MediaFacts> facts = probeMediaFile(path, kind, &reason);
    if (!facts) {
        *error = (kind == MediaKind::Movie ? QStringLiteral("is not a video Tessarin reads: ") : QStringLiteral("is not a photo Tessarin reads: ")) + reason;
        return {};
    }
    AssetRecord record;
    record.mediaType = facts->mediaType;
    record.pixelWidth = facts->pixelWidth;
    record.pixelHeight = facts->pixelHeight;
    record.orientation = facts->orientation;
    record.path = path;
    const double side = kind == MediaKind::Movie ? kVideoScanSide : photoScanSide();
    const UIImagePtr picture = pictureOfAsset(record, QSizeF(side, side), PHImageContentModeAspectFill, nullptr, &reason);
    const QByteArray jpeg = picture ? UIImageJPEGRepresentation(DuplicateFinder::scanImage(picture), DuplicateFinder::kComparisonQuality) : QByteArray();
    if (jpeg.isEmpty())
        *error = QStringLiteral("is damaged or cannot be decoded: %1").arg(reason.isEmpty() ? QStringLiteral("no picture") : reason);
    return jpeg;
}

} // namespace

double photoScanSide()
{
    return DuplicateFinder::scanTargetSide(kPhoneWindowWidth);
}

int findDuplicates(const Cli::Request& request, Terminal& terminal)
{
    const MediaKind kind = request.videos ? MediaKind::Movie : MediaKind::Photo;
    std::vector<DuplicateGroups::FileError> errors;
    std::vector<Candidate> files = collectFiles(request.inputs, kind, errors);
    for (const DuplicateGroups::FileError& error : errors)
        terminal.fileFailed(error.path, error.error);

    terminal.setTotal(int(files.size()));
    std::atomic<std::size_t> next {0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            Candidate& file = files[i];
            if (Interrupt::requested())
                file.error = QStringLiteral("not read (interrupted)");
            else
                file.comparisonJpeg = comparisonJpeg(file.path, kind, &file.error);
            if (file.comparisonJpeg.isEmpty())
                terminal.fileFailed(file.path, file.error);
            terminal.fileDone();
        }
    };
    {
        const int workers = int(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(1, files.size())));
        std::vector<std::jthread> pool;
        for (int j = 1; j < workers; ++j)
            pool.emplace_back(work);
        work();
    }
    terminal.finish();

    // The readable files, identified by their position among them.
    std::vector<const Candidate*> readable;
    std::vector<ImageSimilarityItem> items;
    for (const Candidate& file : files) {
        if (file.comparisonJpeg.isEmpty()) {
            errors.push_back({file.path, file.error});
            continue;
        }
        items.push_back({std::to_string(readable.size()),
                         {reinterpret_cast<const std::uint8_t*>(file.comparisonJpeg.constData()), std::size_t(file.comparisonJpeg.size())}});
        readable.push_back(&file);
    }
    const std::vector<ImageSimilarityPair> pairs = ImageSimilarity::sharedInstance().similarImages(request.level, items);
    const auto groups = DuplicateGroups::groupsOfPairs(int(readable.size()), DuplicateGroups::positionPairs(pairs, int(readable.size())));

    std::vector<std::vector<QString>> pathGroups;
    for (const std::vector<int>& group : groups) {
        std::vector<QString> paths;
        for (int position : group)
            paths.push_back(readable[std::size_t(position)]->path);
        pathGroups.push_back(std::move(paths));
    }
    const QByteArray output = request.json ? DuplicateGroups::jsonOutput(pathGroups, errors) : DuplicateGroups::textOutput(pathGroups);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    std::fflush(stdout);
    if (!request.quiet && terminal.showsProgress())
        terminal.line(QStringLiteral("%1 files read, %2 groups of look-alikes").arg(readable.size()).arg(pathGroups.size()));
    return errors.empty() ? 0 : 1;
}

} // namespace DuplicateCommand
