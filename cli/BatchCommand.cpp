/*
 * Carries one file command from its arguments to an exit status, leaving the work on each file to
 * the Engine's callbacks. The items pass through collection, preparation, placing and checking,
 * and making, and each stage takes only those still pending, so a failure early on is carried
 * through to the report. Checks that end the whole run come before the first change on disk.
 * Results may be made on several threads, which share the item list but never the same item.
 */
#include "BatchCommand.h"

#include "cli/Interrupt.h"
#include "cli/OutputFile.h"
#include "cli/Report.h"
#include "platform/foundation/NSFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace BatchCommand {

namespace {

// The length is passed explicitly, so the bytes go out as they are, and the flush hands them over
// before the exit status is returned.
void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Step 2: outputs placed and checked. Empty, or the reason for exit status 2.
QString placeAndCheck(const Cli::Request& request, const Engine& engine, std::vector<Batch::Item>& items)
{
    const Batch::Layout layout = Batch::layoutFor(request, items);
    bool isFolder = false;
    if (layout.toFolder && NSFileManager::fileExistsAtPath(layout.output, &isFolder) && !isFolder)
        return QStringLiteral("%1 is not a folder (several results go into a folder)").arg(layout.output);
    Batch::placeOutputs(items, layout);
    // Has to come before checkFree below, which is given --force: an output that is an input must
    // be refused whatever that option says.
    if (QString refusal = Batch::refuseInputsAsOutputs(items, request.inPlace); !refusal.isEmpty())
        return refusal;
    for (Batch::Item& item : items) {
        if (!item.pending())
            continue;
        const QString refusal = engine.refuseOutputName(item);
        if (refusal.isEmpty())
            continue;
        if (!request.inPlace)
            return QStringLiteral("%1: %2").arg(item.output, refusal);
        item.fail(refusal);   // --in-place: only this input cannot be replaced
    }
    // Runs after the engine's refusals, so that an item refused by name does not hold a path
    // against another. With --in-place it catches an input named twice: the second one fails.
    Batch::claimOutputs(items);
    for (Batch::Item& item : items) {
        // With --in-place the output is the input and so already exists; the check for a free path
        // does not apply.
        if (!item.pending() || request.inPlace)
            continue;
        if (QString busy = OutputFile::checkFree(item.output, request.force); !busy.isEmpty())
            item.fail(busy);
    }
    return {};
}

void makeAll(const Cli::Request& request, Terminal& terminal, const Engine& engine, std::vector<Batch::Item>& items)
{
    // The pointers stay valid because nothing adds to or removes from `items` while the workers
    // run.
    std::vector<Batch::Item*> pending;
    for (Batch::Item& item : items)
        if (item.pending())
            pending.push_back(&item);
    terminal.setTotal(int(pending.size()));
    std::atomic<std::size_t> next {0};
    auto work = [&] {
        // The atomic counter hands each index to one thread only, so items need no lock. The
        // terminal, however, is called from all the threads at once.
        for (std::size_t i = next++; i < pending.size(); i = next++) {
            Batch::Item& item = *pending[i];
            // After an interrupt the loop still runs through the remaining items, marking them
            // skipped and counting them, so the report and the progress total stay complete.
            if (Interrupt::requested()) {
                item.status = Batch::Status::Skipped;
                item.reason = QStringLiteral("not done (interrupted)");
            } else {
                // A part file of ours in a folder we only now make cannot be stale.
                NSFileManager::createDirectoryAtPath(QFileInfo(item.output).path(), true);
                engine.make(item);
                if (item.status == Batch::Status::Failed)
                    terminal.fileFailed(item.input, item.reason);
            }
            terminal.fileDone();
        }
    };
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // With no --jobs, 8 cores and 3 pending items this gives 3. The inner max keeps the upper
    // bound at 1 when nothing is pending, as clamp needs a range that is not reversed.
    const int jobs = engine.parallel ? std::clamp(request.jobs > 0 ? request.jobs : cores, 1, std::max(1, int(pending.size()))) : 1;
    // Declared last, so the threads are joined before the counter and the list they use go away.
    // The calling thread does a share itself: 3 jobs start 2 threads, and 1 job starts none, which
    // keeps an engine that is not parallel on this thread.
    std::vector<std::jthread> workers;
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back(work);
    work();
}

} // namespace

int runBatch(const Cli::Request& request, Terminal& terminal, const Engine& engine, std::int64_t startNs)
{
    const QString excluded = request.inPlace ? QString() : request.output;
    std::vector<Batch::Item> items = Batch::collect(request.inputs, request.recursive, engine.accepts, excluded);
    for (Batch::Item& item : items) {
        // Read before anything is made, because --in-place later replaces the input.
        item.bytesBefore = Batch::fileBytes(item.input);
        if (item.pending())
            engine.prepare(item);
    }
    if (const QString refusal = placeAndCheck(request, engine, items); !refusal.isEmpty()) {
        terminal.line(QStringLiteral("tessarin-cli: ") + refusal);
        return 2;
    }
    // Names the failures so far; makeAll reports its own and takes only pending items, so none is
    // named twice.
    for (const Batch::Item& item : items)
        if (item.status == Batch::Status::Failed)
            terminal.fileFailed(item.input, item.reason);

    if (!request.dryRun) {
        // A set, so that a folder shared by many outputs is cleared of stale parts once, before
        // any worker writes there.
        QSet<QString> folders;
        for (const Batch::Item& item : items)
            if (item.pending())
                folders.insert(QFileInfo(item.output).absolutePath());
        for (const QString& folder : folders)
            OutputFile::removeStaleParts(folder, startNs);
        makeAll(request, terminal, engine, items);
    }
    terminal.finish();

    if (request.json)
        writeOut(Report::json(request.command, request.dryRun, items));
    else if (request.dryRun)
        writeOut(Report::dryRunLines(items));
    else if (!request.quiet && terminal.showsProgress())
        terminal.line(Report::summary(request.command, items));

    // Asked after the report, so an interrupted run still says what was done. It wins over status
    // 1.
    if (Interrupt::requested())
        return Interrupt::exitStatus();
    const bool failed = std::any_of(items.begin(), items.end(), [](const Batch::Item& item) { return item.status == Batch::Status::Failed; });
    return failed ? 1 : 0;
}

} // namespace BatchCommand
