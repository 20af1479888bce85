/*
 * Turns how an upload ended into the result word and code that a board record carries, and builds
 * that record from the port, the board number and the engine's facts, stamping the end time as
 * now.
 */
#include "station/BoardEnding.h"

#include <chrono>

namespace quillet::station {

Ending endingOf(const protocol::UploadResult& result, bool skipped) {
    // A skipped board is recorded as skipped whatever its result holds.
    if (skipped) return {"skipped", records::kCodeSkipped};
    switch (protocol::outcomeOf(result)) {
        case protocol::Outcome::Finished:
            return {"finished", protocol::kNoError};
        case protocol::Outcome::Failed:
            return {"failed", result.error};
        case protocol::Outcome::Cancelled:
            break;
    }
    // Cancelled leaves the switch and ends here, as does any outcome value outside the three
    // cases.
    return {"cancelled", records::kCodeCancelled};
}

Ending cutEnding() {
    return {"cut", records::kCodeCut};
}

records::BoardRecord boardRecord(const std::string& port, int number, const Ending& ending,
                                 const records::BoardFacts& facts) {
    records::BoardRecord rec;
    rec.port = port;
    rec.board = number;
    rec.result = ending.result;
    rec.code = ending.code;
    rec.facts = facts;
    rec.endedAt = std::chrono::system_clock::now();
    rec.seconds = facts.secondsConnected();
    return rec;
}

}  // namespace quillet::station
