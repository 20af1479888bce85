// The table at the end of a run with several ports or --repeat, and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/PortRunner.h"
#include "records/BoardRecord.h"

namespace quillet::cli {

constexpr int kExitFinished = 0;  // every upload finished
constexpr int kExitFailed = 1;    // a board failed or was cancelled
constexpr int kExitBadArguments = 2;   // usage or image error: no port was opened
constexpr int kExitPortFailed = 3;     // a port could not be opened (and no board failed)
constexpr int kExitNotRecorded = 4;    // a record or log line could not be written: the line stopped
constexpr int kExitInterrupted = 130;  // ended by Ctrl-C, SIGTERM or SIGHUP

// The `code` of an outcome that is not "finished" and has no error code of
// its own (see records/BoardRecord.h).
using records::kCodeCancelled;
using records::kCodeCut;
using records::kCodeSkipped;

// Header, one line per row and a line of totals, each ending in '\n'.
std::string summaryTable(const std::vector<UploadRow>& rows);
const char* outcomeName(UploadRow::Outcome outcome);
// 0, 1 or 3 from the rows: a failed board wins over a port that did not open.
int exitStatus(const std::vector<UploadRow>& rows);

}  // namespace quillet::cli
