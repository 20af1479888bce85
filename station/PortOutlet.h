// Where the station's port loops tell what happens, from every port's thread:
// the front end's side (quillet-cli's console and files, a station window's
// tiles). `port` is the port's index in the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "protocol/UploadResult.h"
#include "records/BoardRecord.h"
#include "station/PortState.h"

namespace quillet::station {

class PortOutlet {
  public:
    virtual ~PortOutlet() = default;
    // One log line of the port's upload (already cut at its first 0x00),
    // stamped with `at`.
    virtual void logLine(size_t port, const std::string& text,
                         std::chrono::system_clock::time_point at) = 0;
    // The port's upload moved on.
    virtual void progress(size_t port, const PortProgress& state) = 0;
    // What the engine learned of the port's board so far (its serial number,
    // versions), each time the upload moves to a new phase.
    virtual void facts(size_t port, const records::BoardFacts& facts) {
        (void)port;
        (void)facts;
    }
    // A message about the port ("port ttyUSB0 is gone; ...").
    virtual void note(size_t port, const std::string& text) = 0;
    // The port went away or cannot be opened now (`away`), or is back.
    virtual void portAway(size_t port, bool away) {
        (void)port;
        (void)away;
    }
    // A message about the run (a record that could not be kept).
    virtual void message(const std::string& text) = 0;
    // An upload ended with `result`: what it means, for the user.
    virtual void explain(size_t port, const protocol::UploadResult& result) = 0;
    // A board's record, once the board log has it.
    virtual void boardRecorded(size_t port, const records::BoardRecord& record,
                               const records::ImageInfo& image) = 0;
};

}  // namespace quillet::station
