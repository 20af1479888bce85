/*
 * Sums and prints the upload rows at the end of a run and picks the exit status. totalsOf() skips
 * rows with no board number and rows whose port failed to open. summaryTable() prints one line per
 * row, every row included, then the totals. exitStatus() looks at every row, and a failed board
 * decides over a port that did not open.
 */
#include "cli/outputs/Summary.h"

#include <algorithm>
#include <cstdio>

#include "protocol/UploadError.h"
#include "records/OneLine.h"

namespace quillet::cli {

using records::oneLine;

namespace {

bool portNotOpened(const UploadRow& r) {
    return r.outcome == UploadRow::Outcome::Failed && r.code == protocol::kPortOpenFailed;
}

}  // namespace

Totals totalsOf(const std::vector<UploadRow>& rows) {
    Totals t;
    for (const auto& r : rows) {
        // A row numbered 0 is a port that saw no board.
        if (r.number == 0 || portNotOpened(r)) continue;
        ++t.boards;
        t.finished += r.outcome == UploadRow::Outcome::Finished ? 1 : 0;
        t.skipped += r.outcome == UploadRow::Outcome::Skipped ? 1 : 0;
    }
    return t;
}

std::string totalsText(const Totals& t) {
    // Example: 1 board, 0 finished, 1 skipped gives "1 board: 0 finished, 1 skipped (already
    // done), 0 not finished".
    return std::to_string(t.boards) + (t.boards == 1 ? " board: " : " boards: ") +
           std::to_string(t.finished) + " finished, " +
           (t.skipped ? std::to_string(t.skipped) + " skipped (already done), " : "") +
           std::to_string(t.boards - t.finished - t.skipped) + " not finished";
}

std::string summaryTable(const std::vector<UploadRow>& rows) {
    // At least 4 wide, the width of the "PORT" header.
    size_t portWidth = 4;
    for (const auto& r : rows) portWidth = std::max(portWidth, oneLine(r.port).size());
    const int w = static_cast<int>(portWidth);
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %6s  %-9s  %5s  %10s  %7s\n", w, "PORT", "UPLOAD",
                  "RESULT", "CODE", "SERIAL", "SECONDS");
    std::string table = line;
    for (const auto& r : rows) {
        const std::string serial = r.serialNumber ? std::to_string(*r.serialNumber) : "-";
        const std::string number = r.number ? std::to_string(r.number) : "-";
        // A port that saw no board at all has no result.
        const bool none = r.number == 0 && r.code == 0;
        std::snprintf(line, sizeof line, "%-*s  %6s  %-9s  %5u  %10s  %7.1f\n", w,
                      oneLine(r.port).c_str(), number.c_str(), none ? "-" : outcomeName(r.outcome),
                      static_cast<unsigned>(r.code), serial.c_str(), r.seconds);
        table += line;
    }
    return table + totalsText(totalsOf(rows)) + '\n';
}

int exitStatus(const std::vector<UploadRow>& rows) {
    bool failed = false, portFailed = false;
    for (const auto& r : rows) {
        // A port that did not open only sets portFailed, whatever its number; any other row counts
        // as failed only if it has a board number and is neither finished nor skipped.
        if (portNotOpened(r))
            portFailed = true;
        else if (r.outcome != UploadRow::Outcome::Finished &&
                 r.outcome != UploadRow::Outcome::Skipped && r.number > 0)
            failed = true;
    }
    // Checked in this order, so a failed board wins over a port that did not open.
    if (failed) return kExitFailed;
    if (portFailed) return kExitPortFailed;
    return kExitFinished;
}

}  // namespace quillet::cli
