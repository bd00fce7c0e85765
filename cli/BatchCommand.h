// BatchCommand: the run every file command of tessarin-cli shares (compress-photos,
// resize-photo, compress-video, resize-video). A command supplies an Engine; runBatch()
//   1. collects the files (folders with -r) and lets the engine prepare each one (read its
//      header, work out the result's size and extension, or fail it with the reason),
//   2. places the outputs (-o file or folder, --suffix, --name, --in-place) and checks them:
//      an output that is an input, or a name the command cannot write, ends the run with exit
//      status 2 before anything is written; a taken output fails its file,
//   3. answers a --dry-run, else removes stale part files of ours from the output folders and
//      lets the engine make each result (in parallel when it allows),
//   4. reports (--json, or a summary line) and returns the exit status: 0, 1 (some file
//      failed), 2, or 128 + the signal after Ctrl-C / SIGTERM.
// Thread: the main thread (an engine that is not parallel runs there and may spin the event
// loop).
#pragma once

#include "cli/Batch.h"
#include "cli/CliOptions.h"
#include "cli/Terminal.h"

#include <cstdint>
#include <functional>

namespace BatchCommand {

struct Engine {
    // Whether a file found in a folder (by its name) is one for this command.
    std::function<bool(const QString& fileName)> accepts;
    // Reads what is needed to name the result: sets item.extension (the folder default) and
    // item.size, or fails the item.
    std::function<void(Batch::Item& item)> prepare;
    // Why the command cannot write a result named like `item.output`, else empty.
    std::function<QString(const Batch::Item& item)> refuseOutputName;
    // Makes the result: sets status (Done, Kept or Failed), bytesAfter and reason.
    std::function<void(Batch::Item& item)> make;
    bool parallel = false;
};

// `startNs`: when the run started (part files older than that are stale).
int runBatch(const Cli::Request& request, Terminal& terminal, const Engine& engine, std::int64_t startNs);

} // namespace BatchCommand
