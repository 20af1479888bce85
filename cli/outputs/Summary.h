// The table at the end of a run with several ports or --repeat, and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Types.h"

namespace quillet::cli {

// The boards of a run: a port that did not open and a port that saw no board
// count for none.
struct Totals {
    int boards = 0;
    int finished = 0;
    int skipped = 0;  // already done for this image (--once)
};
Totals totalsOf(const std::vector<UploadRow>& rows);
// "3 boards: 2 finished, 1 not finished" (with "1 skipped (already done), "
// before the last part when there are such), without a line end.
std::string totalsText(const Totals& totals);

// Header, one line per row and the line of totals, each ending in '\n'.
std::string summaryTable(const std::vector<UploadRow>& rows);
using station::outcomeName;
// 0, 1 or 3 from the rows (a skipped board counts as done): a failed board wins over a port that did not open.
int exitStatus(const std::vector<UploadRow>& rows);

}  // namespace quillet::cli
