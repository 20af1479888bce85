/*
 * Passes a result's explanation lines to the Console as notes on its port, and a board's record to
 * it as one report line.
 */
#include "cli/run/ConsoleOutlet.h"

#include "cli/outputs/ErrorText.h"
#include "cli/outputs/ReportLine.h"

namespace quillet::cli {

void ConsoleOutlet::explain(size_t port, const protocol::UploadResult& result) {
    // ports_.at throws for an index outside the run's ports.
    for (const auto& line : explainError(result, ports_.at(port))) console_.note(port, line);
}

void ConsoleOutlet::boardRecorded(size_t, const records::BoardRecord& record,
                                  const records::ImageInfo& image) {
    console_.record(recordLine(record, image));
}

}  // namespace quillet::cli
