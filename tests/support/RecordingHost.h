// An upload host that records what the front end would show.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/UploadHost.h"

namespace quillet::test {

class RecordingHost : public protocol::UploadHost {
  public:
    std::vector<std::string> lines;
    int gaugeMax = 100;
    int gaugePos = 0;
    std::vector<int> positions;       // every position set, in order
    std::optional<std::string> file;  // nothing: the dialog is cancelled
    bool confirm = true;
    int confirmations = 0;

    void poruka(const std::string& line) override { lines.push_back(line); }
    void setGaugeMax(int max) override { gaugeMax = max; }
    void setGaugePos(int pos) override {
        gaugePos = pos;
        positions.push_back(pos);
    }
    std::optional<std::string> chooseFile() override { return file; }
    bool confirmBootUpgrade() override {
        ++confirmations;
        return confirm;
    }
};

}  // namespace quillet::test
