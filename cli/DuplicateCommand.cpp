/*
 * Runs one search from start to end: collects the files, scans them with an optional fingerprint
 * cache, prints the groups on standard output and returns the exit status. Failures go to the
 * terminal as they become known and are also gathered for the JSON form. The scan's failures and
 * group members refer to files by their index in inputs.items, so that list must keep its order
 * until the output is built.
 */
#include "DuplicateCommand.h"

#include "cli/DuplicateGroups.h"
#include "cli/Interrupt.h"
#include "engine/duplicates/DuplicateScan.h"
#include "engine/duplicates/ScanInputs.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Console.h"
#include "platform/photos/FingerprintStore.h"

#include <QDir>

#include <cstdio>

namespace DuplicateCommand {

// Returns 0 when no file failed, 1 when at least one did, and Interrupt::exitStatus() after an
// interrupt. Finding no groups is not an error.
int findDuplicates(const Cli::Request& request, Terminal& terminal)
{
    const DuplicateScan::Media media = request.videos ? DuplicateScan::Media::Video : DuplicateScan::Media::Photo;
    DuplicateScan::Inputs inputs = DuplicateScan::collectInputs(request.inputs, media);
    std::vector<DuplicateGroups::FileError> errors;
    for (const DuplicateScan::InputProblem& problem : inputs.problems) {
        terminal.fileFailed(problem.path, problem.reason);
        errors.push_back({problem.path, problem.reason});
    }

    QString reason;
    const QString cacheFile = QDir(AppPaths::caches()).absoluteFilePath(QStringLiteral("fingerprints.sqlite"));
    const std::unique_ptr<FingerprintStore> cache = FingerprintStore::open(cacheFile, &reason);
    // A missing cache is not fatal: the null pointer is passed on as options.store and the run
    // continues.
    if (!cache)
        Console::log(QStringLiteral("find-duplicates: no fingerprint cache, every file is read: %1").arg(reason));

    terminal.setTotal(int(inputs.items.size()));
    DuplicateScan::Options options;
    options.media = media;
    options.thresholds = similarity::thresholdsForLevel(int(request.level));
    options.store = cache.get();
    options.cancelled = &Interrupt::flag();
    options.retryUnreadable = true;
    options.progress = [&terminal](std::size_t read, std::size_t total) { terminal.setFraction(double(read) / double(total)); };
    const std::optional<DuplicateScan::Result> result = DuplicateScan::scan(inputs.items, options);
    terminal.finish();
    // No result is treated as an interrupt. Nothing has been written to standard output yet, so a
    // reader gets no half list.
    if (!result) {
        terminal.line(QStringLiteral("tessarin-cli: interrupted, no groups printed"));
        return Interrupt::exitStatus();
    }

    std::size_t readable = 0;
    for (std::size_t i = 0; i < inputs.items.size(); ++i) {
        // An empty failure text means that the file was read.
        if (result->failures[i].isEmpty()) {
            ++readable;
            continue;
        }
        terminal.fileFailed(inputs.items[i].path, result->failures[i]);
        errors.push_back({inputs.items[i].path, result->failures[i]});
    }
    std::vector<std::vector<QString>> pathGroups;
    for (const std::vector<std::uint32_t>& members : DuplicateScan::membersOfGroups(result->groups)) {
        std::vector<QString> paths;
        for (std::uint32_t member : members)
            paths.push_back(inputs.items[member].path);
        pathGroups.push_back(std::move(paths));
    }
    // Every file appears here, failed or not. With one input problem and five items, one of them
    // unreadable, there are six entries, two errors and four readable files, and the status is 1.
    // The size -1 marks an unknown size.
    std::vector<DuplicateGroups::FileEntry> entries;
    for (const DuplicateScan::InputProblem& problem : inputs.problems)
        entries.push_back({problem.path, -1, problem.reason});
    for (std::size_t i = 0; i < inputs.items.size(); ++i)
        entries.push_back({inputs.items[i].path, inputs.items[i].fileSize, result->failures[i]});
    const QByteArray output = request.json ? DuplicateGroups::jsonOutput(pathGroups, errors, entries) : DuplicateGroups::textOutput(pathGroups);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    std::fflush(stdout);
    if (!request.quiet && terminal.showsProgress())
        terminal.line(QStringLiteral("%1 files read, %2 groups of look-alikes").arg(readable).arg(pathGroups.size()));
    // An interrupt that arrives after the scan still decides the status, although the groups have
    // been printed.
    if (Interrupt::requested())
        return Interrupt::exitStatus();
    return errors.empty() ? 0 : 1;
}

} // namespace DuplicateCommand
