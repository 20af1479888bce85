// The uploads on one port, on a thread of their own: one channel and one
// engine per port, one upload after the other with --repeat. Shares nothing
// with the other ports but the Console and the RunControl.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Types.h"
#include "cli/outputs/Console.h"
#include "cli/outputs/Report.h"
#include "cli/run/ConsoleHost.h"
#include "cli/run/RunControl.h"
#include "cli/run/StoppableChannel.h"
#include "protocol/Upload.h"

namespace quillet::cli {

struct RunSettings {
    std::string baud;
    ImageInfo image;
    std::vector<uint8_t> imageBytes;
    bool confirmBoot = false;
    bool repeat = false;
    int repeatCount = 0;  // 0: until stopped
};

class PortRunner {
  public:
    PortRunner(Console& console, size_t index, std::string port, RunSettings settings,
               RunControl& control);
    PortRunner(const PortRunner&) = delete;
    PortRunner& operator=(const PortRunner&) = delete;

    // Runs until the last upload ends.
    void run();
    // Safe from other threads while run() goes on.
    std::vector<UploadRow> rows() const;
    bool inBootUpdate() const { return host_.inBootUpdate(); }
    bool uploading() const { return channel_.engaged() && !idle_; }
    // For a program cut short: the row and record of the upload under way, if
    // a board is engaged, and where it was cut.
    struct Cut {
        UploadRow row;
        std::string record;
        std::string where;
    };
    std::optional<Cut> cut() const;

  private:
    // Logs the end of a board's upload: row, record, explanation.
    void finishBoard(const protocol::UploadResult& r, bool engaged);
    BoardRecord recordOf(const BoardState& board, const std::string& result, uint16_t code,
                         std::optional<uint32_t> serial) const;
    // Waits for the port to come back after it vanished (the system's ports
    // changed after `seen`), or a while for a port that is there but could
    // not be opened. Returns early on a stop.
    void waitForPort(uint64_t seen, serial::OpenFailure why);

    Console& console_;
    size_t index_;
    std::string port_;
    RunSettings settings_;
    RunControl& control_;
    StoppableChannel channel_;
    ConsoleHost host_;
    std::atomic<bool> idle_{true};
    std::atomic<int> boards_{0};
    int settleTries_ = 0;
    mutable std::mutex mutex_;  // guards rows_
    std::vector<UploadRow> rows_;
};

}  // namespace quillet::cli
