// A channel in virtual time for tests: records every write, serves scripted
// device bytes with arrival times, and applies the read timeout model without
// sleeping. The device reacts to host writes through onWrite.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/UploadHost.h"
#include "serial/Channel.h"

namespace quillet::test {

class FakeChannel : public serial::Channel, public protocol::Sleeper {
  public:
    double now = 0;  // virtual milliseconds
    bool opens = true;
    bool open = false;
    bool hungUp = false;
    std::vector<std::vector<uint8_t>> writes;  // one entry per system write
    std::vector<uint8_t> written;              // every byte the host wrote
    std::vector<uint32_t> readConstants;       // every comtimeouts() value
    int reads = 0;
    int purges = 0;
    // Called with the bytes of each system write, as the device receives them.
    std::function<void(const uint8_t*, size_t)> onWrite;

    // Queues bytes that reach the host `delayMs` from now.
    void reply(const std::vector<uint8_t>& bytes, double delayMs = 0);
    void replyAt(const std::vector<uint8_t>& bytes, double atMs);

    serial::OpenResult createcom(const std::string& path, uint32_t, uint8_t, uint8_t,
                                 uint8_t) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    int readOnce(uint8_t* buf, int count) override;
    bool closecom() override;
    void clearRts() override {}
    void setDtr() override {}
    void purge() override;
    void sleepMs(uint32_t ms) override { now += ms; }
    double clockMs() override { return now; }

    std::string path;

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;
    // A device behind the line: the time of its next output, and running it
    // up to that time (queueing what it puts on the line with reply/replyAt).
    virtual std::optional<double> deviceNext() { return std::nullopt; }
    virtual void deviceRun(double) {}

  private:
    std::deque<std::pair<double, uint8_t>> incoming_;
    uint32_t interval_ = serial::kOpenReadIntervalMs;
    uint32_t constant_ = serial::kOpenReadConstantMs;
};

}  // namespace quillet::test
