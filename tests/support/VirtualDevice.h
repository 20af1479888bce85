// The simulated bootloader behind a fake channel, in virtual time: whole
// uploads, slow waits included, run in microseconds and always the same way.
#pragma once

#include "sim/Bootloader.h"
#include "support/FakeChannel.h"

namespace quillet::test {

class VirtualDevice : public FakeChannel {
  public:
    explicit VirtualDevice(sim::Scenario scenario) : device(std::move(scenario)) {
        device.start(0);
        onWrite = [this](const uint8_t* p, size_t n) {
            device.hostWrote(p, n, now);
            collect(now);
        };
    }
    sim::Bootloader device;

  protected:
    std::optional<double> deviceNext() override { return device.nextDueMs(); }
    void deviceRun(double t) override {
        device.advance(t);
        collect(t);
    }

  private:
    void collect(double t) {
        for (const auto& b : device.takeDue(t, SIZE_MAX)) replyAt({b.value}, b.atMs);
        if (device.hungUp() && device.hungUpAtMs() <= t) hungUp = true;
    }
};

}  // namespace quillet::test
