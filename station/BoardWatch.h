// An upload's host that watches the board for its record: passes every call
// of the upload on to the host it wraps, and keeps the engine's facts (with
// when the board answered) and the image chosen (its path, size and SHA-256).
// On the upload's thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "protocol/UploadHost.h"
#include "records/BoardRecord.h"

namespace quillet::station {

class BoardWatch final : public protocol::UploadHost {
  public:
    explicit BoardWatch(protocol::UploadHost& inner);

    // Called once the image is chosen, the board identified and nothing yet
    // written to it: where a front end writes the board down as under way.
    void whenChosen(std::function<void()> chosen) { chosen_ = std::move(chosen); }

    // The device answered: the upload reached a board, which gets a record.
    bool reachedBoard() const { return facts_.connected; }
    const records::BoardFacts& facts() const { return facts_; }
    // The image as chosen; an empty path when none was.
    const records::ImageInfo& image() const { return image_; }

    void poruka(const std::string& line) override { inner_.poruka(line); }
    void setGaugeMax(int max) override { inner_.setGaugeMax(max); }
    void setGaugePos(int pos) override { inner_.setGaugePos(pos); }
    std::optional<protocol::ChosenImage> chooseImage() override;
    bool leaveAlone(const protocol::DeviceFacts& device) override {
        return inner_.leaveAlone(device);
    }
    bool confirmBootUpgrade() override { return inner_.confirmBootUpgrade(); }
    void learned(const protocol::UploadResult& soFar) override;

  private:
    protocol::UploadHost& inner_;
    records::BoardFacts facts_;
    records::ImageInfo image_;
    std::function<void()> chosen_;
};

}  // namespace quillet::station
