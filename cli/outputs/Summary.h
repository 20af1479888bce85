// The table at the end of a run with several ports or --repeat, and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/run/PortRunner.h"

namespace quillet::cli {

constexpr int kExitFinished = 0;  // every upload finished
constexpr int kExitFailed = 1;    // a board failed, was cancelled, or a file could not be written
constexpr int kExitBadArguments = 2;   // usage or image error: no port was opened
constexpr int kExitPortFailed = 3;     // a port could not be opened (and no board failed)
constexpr int kExitInterrupted = 130;  // ended by Ctrl-C, SIGTERM or SIGHUP

// The `code` of an outcome that is not "finished" and has no error code of
// its own: never 0, and none of an upload's error codes (1..2559), so that a
// script that takes 0 for success never takes these boards for finished.
constexpr uint16_t kCodeCancelled = 3001;  // ended without an error and without "Finished."
constexpr uint16_t kCodeCut = 3002;        // cut by a second interrupt

// Header, one line per row and a line of totals, each ending in '\n'.
std::string summaryTable(const std::vector<UploadRow>& rows);
const char* outcomeName(UploadRow::Outcome outcome);
// 0, 1 or 3 from the rows: a failed board wins over a port that did not open.
int exitStatus(const std::vector<UploadRow>& rows);

}  // namespace quillet::cli
