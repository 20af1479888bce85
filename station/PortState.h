// What the station knows of its ports, for whoever shows them (the command
// line's progress line and summary, a station window's tiles): where a
// port's upload is, what is known of its board, and one row per upload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/BoardRecord.h"

namespace quillet::station {

// Where one port's upload is.
struct PortProgress {
    enum class Phase { Idle, Waiting, Identifying, Transfer, Finishing, Done };
    std::string port;
    Phase phase = Phase::Idle;
    int pos = 0;             // gauge position: attempts while waiting, file offset in transfer
    int max = 0;             // gauge maximum
    double bytesPerSec = 0;  // transfer only
};

// What is known of the board of the current (or last) upload: the engine's
// facts, and where the upload is.
struct BoardState : records::BoardFacts {
    bool bootUpdate = false;  // a confirmed boot upgrade is under way
    PortProgress progress;
};

// One upload of one port.
struct UploadRow {
    enum class Outcome { Finished, Failed, Cancelled, Cut, Skipped };
    std::string port;
    int number = 0;  // 1, 2, ... on this port; 0 for a port that never uploaded
    Outcome outcome = Outcome::Cancelled;
    uint16_t code = 0;
    std::optional<uint32_t> serialNumber;
    double seconds = 0;  // from "Device connected." to the end
};

// "finished", "failed", "cancelled", "cut", "skipped": the records' words.
const char* outcomeName(UploadRow::Outcome outcome);

}  // namespace quillet::station
