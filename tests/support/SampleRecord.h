// A finished board's record, as a station would make it, for the records'
// tests.
#pragma once

#include <string>

#include "records/Record.h"

namespace quillet::test {

// Only the serial number and the port differ between samples, so a test can make several distinct
// records whose other fields are all equal.
inline records::Record sampleRecord(long long serial, const std::string& port = "ttyS9") {
    // The fields are fixed, with "seconds" equal to end minus start (15.479 − 15.011 = 0.468),
    // result "finished" with code 0, and a short image_sha256 value.
    const records::Json report = {{"port", port},
                                  {"board", 1},
                                  {"start", "2026-12-13T04:00:15.011Z"},
                                  {"end", "2026-12-13T04:00:15.479Z"},
                                  {"seconds", 0.468},
                                  {"result", "finished"},
                                  {"code", 0},
                                  {"serial", serial},
                                  {"image", "update.cry"},
                                  {"image_sha256", "ab"}};
    // Every sample passes the same two trailing strings to makeRecord, so the report is the only
    // thing that differs between records.
    return records::makeRecord(report, "station-1", "ann");
}

}  // namespace quillet::test
