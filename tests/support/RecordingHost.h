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
        return protocol::chosenImageFrom(*file);
    }
    bool confirmBootUpgrade() override {
        ++confirmations;
        return confirm;
    }
    void phaseChanged(protocol::UploadPhase p) override { phases.push_back(p); }
    void deviceSerial(uint32_t n) override { serial = n; }
    void bootVersion(protocol::Version v, const std::string& text) override {
        (v == protocol::Version::Old ? oldBoot : newBoot) = text;
    }
    void updaterVersion(const std::string& text) override { updater = text; }
    void application(protocol::Version v, const std::string& name) override {
        (v == protocol::Version::Old ? oldApp : newApp) = name;
    }
};

}  // namespace quillet::test
