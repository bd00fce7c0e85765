// Report: what a tessarin-cli run tells on standard output at its end — the JSON document of
// --json, the "IN -> OUT" lines of --dry-run, and the summary line. Pure; any thread.
#pragma once

#include "cli/Batch.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace Report {

// {"command": NAME, "dryRun": bool, "files": [{"input", "output", "bytesBefore", "bytesAfter",
// "status", "reason"}, ...]}, indented, with a final newline. Sizes not known are null, as are
// an output not chosen and an empty reason.
QByteArray json(Cli::Command command, bool dryRun, const std::vector<Batch::Item>& items);

// One "INPUT -> OUTPUT" line for each item still planned (a dry run's answer).
QByteArray dryRunLines(const std::vector<Batch::Item>& items);

// "3 of 4 photos compressed into out (1 kept: not smaller)"-like: how many were done, kept,
// skipped and failed of how many.
QString summary(Cli::Command command, const std::vector<Batch::Item>& items);

} // namespace Report
