// The upload's front end during a benchmark run: answers the file dialog
// with the image and the boot confirmation with yes, and notes the wall clock
// and the CPU time of the upload's own thread where the transfer starts (the
// file choice) and where it ends (the gauge set full after the last segment).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "protocol/UploadHost.h"

namespace quillet::bench {

class BenchHost final : public protocol::UploadHost {
  public:
    explicit BenchHost(std::string file) : file_(std::move(file)) {}

    void poruka(const std::string& line) override;
    void setGaugeMax(int max) override { gaugeMax_ = max; }
    void setGaugePos(int pos) override;
    std::optional<protocol::ChosenImage> chooseImage() override;
    bool confirmBootUpgrade() override { return true; }

    const std::vector<std::string>& lines() const { return lines_; }
    // Over the transfer, both taken on the upload's thread; 0 if it never ended.
    double transferWallSeconds() const;
    double transferCpuSeconds() const;

  private:
    void mark(std::chrono::steady_clock::time_point& wall, double& cpu);

    std::string file_;
    std::vector<std::string> lines_;
    int gaugeMax_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point startWall_{}, endWall_{};
    double startCpu_ = 0, endCpu_ = 0;
};

// CPU seconds (user + system) that the calling thread has used so far.
double threadCpuSeconds();

}  // namespace quillet::bench
