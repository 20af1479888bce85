// The plain types that quillet-cli's rooms hand each other: the image of the
// run, where a port's upload is, what is known of a board, one row of the
// summary, the exit statuses and the codes of outcomes without an error code.
// Any room (arguments, run, outputs) may include this header; it includes no
// room.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The station's records as the command line chose them.
struct DatabaseOptions {
    std::string url;      // --db or QUILLET_DB: a path or a postgresql:// URI; "" for the default
    std::string station;  // --station, else the host name
    std::string operatorName;         // --operator, "" for none
    bool history = false;             // --history: show records, upload nothing
    bool sync = false;                // --sync: send the waiting records, upload nothing
    std::optional<long long> serial;  // --history filters
    std::optional<std::string> port;
    std::optional<std::string> since;  // as given
    std::string format = "table";
    bool once = false;  // --once: a board already done is left alone
    bool off = false;   // --no-db: no station records (--report alone)
};

// The image of the run, checked and hashed before any port was opened.
using records::ImageInfo;

// Where one port's upload is, for the progress line.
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

// One upload of one port in the summary.
struct UploadRow {
    enum class Outcome { Finished, Failed, Cancelled, Cut, Skipped };
    std::string port;
    int number = 0;  // 1, 2, ... on this port; 0 for a port that never uploaded
    Outcome outcome = Outcome::Cancelled;
    uint16_t code = 0;
    std::optional<uint32_t> serialNumber;
    double seconds = 0;  // from "Device connected." to the end
};

}  // namespace quillet::cli
