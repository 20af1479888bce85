// A channel that lets a stop request end the wait for a device: until the
// upload has written its first byte to the device (the sync byte that answers
// the bootloader's start marker), reads under a stop request return nothing at
// once, so the upload gives up without having told the device anything. Once
// a byte went out, the channel behaves exactly like the one it wraps.
// The first byte of an upload goes out only if the gate allows it (the board
// count of the run); a refused byte ends the wait as a stop request does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "serial/Channel.h"

namespace quillet::station {

class StoppableChannel : public serial::Channel {
  public:
    StoppableChannel(std::unique_ptr<serial::Channel> inner, const std::atomic<bool>& stop,
                     std::function<bool()> gate = {})
        : inner_(std::move(inner)), stop_(stop), gate_(std::move(gate)) {}

    // Forgets the last upload's state; call before each upload.
    void reset();
    // A byte has gone to the device in this upload.
    bool engaged() const { return engaged_; }
    // A read of this upload was refused because of the stop request.
    bool waitCancelled() const { return cancelled_; }

    serial::OpenResult createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                 uint8_t dataBits, uint8_t stopBits) override {
        return inner_->createcom(path, baud, parity, dataBits, stopBits);
    }
    bool comtimeouts(uint32_t readConstantMs) override {
        return inner_->comtimeouts(readConstantMs);
    }
    int get(uint8_t* buf, int count) override;
    bool closecom() override { return inner_->closecom(); }
    void clearRts() override { inner_->clearRts(); }
    void setDtr() override { inner_->setDtr(); }
    void purge() override { inner_->purge(); }

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

  private:
    std::unique_ptr<serial::Channel> inner_;
    const std::atomic<bool>& stop_;
    std::function<bool()> gate_;
    std::atomic<bool> engaged_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace quillet::station
