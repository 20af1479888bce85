// The uploads on one port, on a thread of their own: one channel and one
// engine per port, one upload after the other with --repeat. Shares nothing
// with the other ports but the Console and the stop request.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/ConsoleHost.h"
#include "cli/StoppableChannel.h"

namespace quillet::cli {

struct UploadRow {
    enum class Outcome { Finished, Failed, Cancelled };
    std::string port;
    int number = 0;  // 1, 2, ... on this port; 0 for a port that never uploaded
    Outcome outcome = Outcome::Cancelled;
    uint16_t code = 0;
    std::optional<uint32_t> serialNumber;
    double seconds = 0;
};

struct RunSettings {
    std::string baud;
    std::string file;
    bool confirmBoot = false;
    bool repeat = false;
    int repeatCount = 0;  // 0: until stopped
};

class PortRunner {
  public:
    PortRunner(Console& console, size_t index, std::string port, RunSettings settings,
               const std::atomic<bool>& stop);
    PortRunner(const PortRunner&) = delete;
    PortRunner& operator=(const PortRunner&) = delete;

    // Runs until the last upload ends; the rows are read after it returned.
    void run();
    const std::vector<UploadRow>& rows() const { return rows_; }

    // Safe from other threads while run() goes on.
    bool inBootUpdate() const { return host_.inBootUpdate(); }
    bool uploading() const { return channel_.engaged() && !idle_; }

  private:
    Console& console_;
    size_t index_;
    std::string port_;
    RunSettings settings_;
    const std::atomic<bool>& stop_;
    StoppableChannel channel_;
    ConsoleHost host_;
    std::atomic<bool> idle_{true};
    std::vector<UploadRow> rows_;
};

}  // namespace quillet::cli
