// The upload's host for one port of the command line: log lines and progress
// go to the shared Console, the image path is given in advance and the boot
// confirmation is answered by --yes. Also tells whether a boot update is under
// way, for the Ctrl-C handling.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include "cli/Console.h"
#include "protocol/UploadHost.h"

namespace quillet::cli {

class ConsoleHost : public protocol::UploadHost {
  public:
    // `dropErrorLine`: asked at the "Error:" line; true leaves it out (the
    // upload was stopped by the user before the device was engaged).
    ConsoleHost(Console& console, size_t port, std::string file, bool confirmBoot,
                std::function<bool()> dropErrorLine = {})
        : console_(console),
          port_(port),
          file_(std::move(file)),
          confirmBoot_(confirmBoot),
          dropErrorLine_(std::move(dropErrorLine)) {}

    // Before and after each upload.
    void begin();
    void end();
    // Between a confirmed boot upgrade and the end of its upload.
    bool inBootUpdate() const { return bootUpdate_; }

    void poruka(const std::string& line) override;
    void setGaugeMax(int max) override;
    void setGaugePos(int pos) override;
    std::optional<std::string> chooseFile() override;
    bool confirmBootUpgrade() override;

  private:
    void report();

    Console& console_;
    size_t port_;
    std::string file_;
    bool confirmBoot_;
    std::function<bool()> dropErrorLine_;
    std::atomic<bool> bootUpdate_{false};

    PortProgress state_;
    bool fileChosen_ = false;
    std::chrono::steady_clock::time_point transferStart_{};
};

}  // namespace quillet::cli
