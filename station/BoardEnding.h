// A board's record as the command line and the windows all make it: how the
// upload ended, in the records' words, and the record from the engine's facts.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/UploadResult.h"
#include "records/BoardRecord.h"

namespace quillet::station {

struct Ending {
    std::string result;  // finished, failed, cancelled, cut, skipped
    uint16_t code = 0;   // the error code, or records::kCodeCancelled ... for none
};

// "finished" 0, "failed" with its code, "cancelled" 3001; "skipped" 3003 for
// a board left alone as already done.
Ending endingOf(const protocol::UploadResult& result, bool skipped = false);
Ending cutEnding();

// The record of board `number` on `port` (1, 2, ...), ended now.
records::BoardRecord boardRecord(const std::string& port, int number, const Ending& ending,
                                 const records::BoardFacts& facts);

}  // namespace quillet::station
