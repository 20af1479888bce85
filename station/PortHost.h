// The upload's host for one port of the station: log lines and progress go
// to the front end's outlet, an identified board already done is left alone
// (the image itself comes in the upload's line) and the boot confirmation is
// answered by the run's settings (--yes). Keeps the facts
// the engine reports about the board for its record, and tells the stop
// handling where the upload is.
// With `holdUntilConnected`, the lines before "Device connected." wait until a
// board has answered: a wait in vain for a board can then leave no trace.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/UploadHost.h"
#include "records/BoardRecord.h"
#include "station/PortOutlet.h"
#include "station/PortState.h"
#include "station/ThroughputMode.h"

namespace quillet::station {

class PortHost : public protocol::UploadHost {
  public:
    // `dropErrorLine`: asked when the upload has ended; true leaves its error
    // line out (the upload was stopped before the device was engaged).
    PortHost(PortOutlet& outlet, size_t port, bool confirmBoot, bool holdUntilConnected,
             std::function<bool()> dropErrorLine = {})
        : outlet_(outlet),
          port_(port),
          confirmBoot_(confirmBoot),
          hold_(holdUntilConnected),
          dropErrorLine_(std::move(dropErrorLine)) {}

    // Before and after each upload. `keepHeldLines`: log the lines still held
    // (false: drop them, nothing of this upload is logged).
    void begin();
    void end(bool keepHeldLines);
    // Safe from other threads.
    bool inBootUpdate() const { return bootUpdate_; }
    BoardState board() const;
    // Asked after identification with the board's serial number: true leaves
    // the board alone (nothing is sent, the device stays in its bootloader).
    void setSkipCheck(std::function<bool(uint32_t)> skip) { skip_ = std::move(skip); }
    // The last upload's board was left alone.
    bool skipped() const { return skipped_; }
    // Held while a boot update is confirmed: a Ctrl-Z that holds it finds no
    // boot update starting until the program has stopped.
    void setBootGate(std::mutex* gate) { bootGate_ = gate; }

    void poruka(const std::string& line) override;
    void setGaugeMax(int max) override;
    void setGaugePos(int pos) override;
    bool leaveAlone(const protocol::DeviceFacts& device) override;
    bool confirmBootUpgrade() override;

    void learned(const protocol::UploadResult& soFar) override;

  private:
    void report();
    void log(const std::string& shown, std::chrono::system_clock::time_point at);

    PortOutlet& outlet_;
    size_t port_;
    bool confirmBoot_;
    bool hold_;
    std::function<bool()> dropErrorLine_;
    std::function<bool(uint32_t)> skip_;
    bool skipped_ = false;
    std::atomic<bool> bootUpdate_{false};
    std::mutex* bootGate_ = nullptr;
    ThroughputMode throughput_;  // while the image is on its way

    mutable std::mutex mutex_;  // guards board_ against board()
    BoardState board_;
    protocol::UploadPhase phase_ = protocol::UploadPhase::Opening;
    bool silent_ = false;  // the rest of this upload is not logged
    bool ended_ = false;   // the engine said the upload ended: its outcome line follows
    std::chrono::steady_clock::time_point transferStart_{};
    std::vector<std::pair<std::chrono::system_clock::time_point, std::string>> held_;
};

}  // namespace quillet::station
