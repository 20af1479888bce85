/*
 * Renders the per-upload rows as a fixed-width text table and derives the process exit status from
 * them.
 */
#include "cli/Summary.h"

#include <algorithm>
#include <cstdio>

namespace quillet::cli {

const char* outcomeName(UploadRow::Outcome outcome) {
    switch (outcome) {
        case UploadRow::Outcome::Finished:
            return "finished";
        case UploadRow::Outcome::Failed:
            return "failed";
        case UploadRow::Outcome::Cancelled:
            return "cancelled";
    }
    return "";
}

std::string summaryTable(const std::vector<UploadRow>& rows) {
    // The port column is as wide as the longest port, and at least the 4 of "PORT"; for example,
    // "/dev/ttyUSB0" makes it 12.
    size_t portWidth = 4;
    for (const auto& r : rows) portWidth = std::max(portWidth, r.port.size());
    const int w = static_cast<int>(portWidth);
    char line[512];
    std::snprintf(line, sizeof line, "%-*s  %6s  %-9s  %5s  %10s  %7s\n", w, "PORT", "UPLOAD",
                  "RESULT", "CODE", "SERIAL", "SECONDS");
    std::string table = line;
    for (const auto& r : rows) {
        const std::string serial = r.serialNumber ? std::to_string(*r.serialNumber) : "-";
        // An upload number of 0 (a port that never uploaded) and a missing serial both print as
        // "-".
        const std::string number = r.number ? std::to_string(r.number) : "-";
        std::snprintf(line, sizeof line, "%-*s  %6s  %-9s  %5u  %10s  %7.1f\n", w, r.port.c_str(),
                      number.c_str(), outcomeName(r.outcome), static_cast<unsigned>(r.code),
                      serial.c_str(), r.seconds);
        table += line;
    }
    return table;
}

int exitStatus(const std::vector<UploadRow>& rows) {
    // Status 0 only when there is at least one row and every row finished; an empty list counts as
    // failed.
    const bool all = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& r) {
        return r.outcome == UploadRow::Outcome::Finished;
    });
    return all ? kExitFinished : kExitFailed;
}

}  // namespace quillet::cli
