// The plain types that quillet-cli's rooms hand each other: the image of the
// run, the exit statuses, the records' options and the codes of outcomes
// without an error code; and the station's own, named here.
// Any room (arguments, run, outputs) may include this header; it includes no
// room.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/BoardRecord.h"
#include "station/PortState.h"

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

// Where a port's upload is, what is known of its board, one row per upload:
// the station's (station/PortState.h).
using station::BoardState;
using station::PortProgress;
using station::UploadRow;

}  // namespace quillet::cli
