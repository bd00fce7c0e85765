#include "DuplicateCommand.h"

#include "cli/DuplicateGroups.h"
#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "engine/duplicates/DuplicateGrouping.h"
#include "duplicates/DuplicateFinder.h"
#include "engine/duplicates/MediaFingerprint.h"
#include "platform/photos/MediaProbe.h"
#include "platform/similarity/SimilarPairs.h"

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

struct Candidate {
    QString path;
    DuplicateScan::MediaFingerprint print;   // no frame: the file failed
    QSize pixelSize;                         // upright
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
        files.push_back({path, {}, {}, {}});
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

// The fingerprint of one file, as the finders make it (a photo upright and small, a video by
// frames over its whole length); no frame, with `error` set, on failure.
void fingerprint(Candidate& file, MediaKind kind)
{
    if (const QString problem = InputFiles::checkFile(file.path); !problem.isEmpty()) {
        file.error = problem;
        return;
    }
    QString reason;
    const std::optional<MediaFacts> facts = probeMediaFile(file.path, kind, &reason);
    if (!facts) {
        file.error = (kind == MediaKind::Movie ? QStringLiteral("is not a video Tessarin reads: ") : QStringLiteral("is not a photo Tessarin reads: ")) + reason;
        return;
    }
    file.pixelSize = QSize(facts->pixelWidth, facts->pixelHeight);
    file.print = kind == MediaKind::Movie ? DuplicateScan::fingerprintVideoFile(file.path, facts->duration, &reason)
                                          : DuplicateScan::fingerprintPhotoFile(file.path, &reason);
    if (file.print.frames.empty())
        file.error = QStringLiteral("is damaged or cannot be decoded: %1").arg(reason.isEmpty() ? QStringLiteral("no picture") : reason);
}

} // namespace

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
                fingerprint(file, kind);
            if (file.print.frames.empty())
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
    std::vector<DuplicateScan::MediaFingerprint> prints;
    std::vector<QSize> sizes;
    for (const Candidate& file : files) {
        if (file.print.frames.empty()) {
            errors.push_back({file.path, file.error});
            continue;
        }
        prints.push_back(file.print);
        sizes.push_back(file.pixelSize);
        readable.push_back(&file);
    }
    const similarity::LevelThresholds thresholds = similarity::thresholdsForLevel(int(request.level));
    const DuplicateScan::Groups found = kind == MediaKind::Movie ? DuplicateScan::groupVideos(prints, thresholds)
                                                                 : DuplicateScan::groupPhotos(prints, sizes, thresholds);
    std::vector<std::pair<int, int>> pairs;
    for (const auto& [a, b] : found.pairs)
        pairs.emplace_back(int(a), int(b));
    const auto groups = DuplicateGroups::groupsOfPairs(int(readable.size()), pairs);

    std::vector<std::vector<QString>> pathGroups;
    for (const std::vector<int>& group : groups) {
        std::vector<QString> paths;
        for (int position : group)
            paths.push_back(readable[std::size_t(position)]->path);
        pathGroups.push_back(std::move(paths));
    }
    std::vector<DuplicateGroups::FileEntry> entries;
    for (const Candidate& file : files)
        entries.push_back({file.path, QFileInfo(file.path).size(), file.print.frames.empty() ? file.error : QString()});
    const QByteArray output = request.json ? DuplicateGroups::jsonOutput(pathGroups, errors, entries) : DuplicateGroups::textOutput(pathGroups);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    std::fflush(stdout);
    if (!request.quiet && terminal.showsProgress())
        terminal.line(QStringLiteral("%1 files read, %2 groups of look-alikes").arg(readable.size()).arg(pathGroups.size()));
    if (Interrupt::requested())
        return Interrupt::exitStatus();
    return errors.empty() ? 0 : 1;
}

} // namespace DuplicateCommand
