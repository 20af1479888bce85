// An upload host that records what the front end would show.
#pragma once

#include <cstdint>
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
    bool leave = false;  // an identified board is left alone (a line with its image)
    std::vector<uint32_t> leaveAsked;  // the serial numbers asked about
    int filesLoaded = 0;
    // The facts, in the order given.
    std::vector<protocol::UploadPhase> phases;
    std::optional<uint32_t> serial;
    std::optional<std::string> oldBoot, newBoot, updater, oldApp, newApp;

    void poruka(const std::string& line) override { lines.push_back(line); }
    void setGaugeMax(int max) override { gaugeMax = max; }
    void setGaugePos(int pos) override {
        gaugePos = pos;
        positions.push_back(pos);
    }
    std::optional<protocol::ChosenImage> chooseImage() override {
        if (!file) return std::nullopt;
        ++filesLoaded;
        return protocol::ChosenImage::load(*file);
    }
    bool leaveAlone(const protocol::DeviceFacts& device) override {
        leaveAsked.push_back(device.serialNumber.value_or(0));
        return leave;
    }
    bool confirmBootUpgrade() override {
        ++confirmations;
        return confirm;
    }
    void learned(const protocol::UploadResult& soFar) override {
        if (phases.empty() || phases.back() != soFar.phase) phases.push_back(soFar.phase);
        serial = soFar.device.serialNumber;
        oldBoot = soFar.device.bootVersion;
        newBoot = soFar.device.newBootVersion;
        updater = soFar.device.updaterVersion;
        oldApp = soFar.device.oldApplication;
        newApp = soFar.device.newApplication;
    }
};

}  // namespace quillet::test
