// A channel in virtual time whose device is a script: every read takes one
// control byte that says how many of the requested bytes arrive, and those
// bytes come from the script too.
//
//   0x00          nothing arrives: the read times out
//   0x01..0xFC    at most that many bytes arrive, then the read times out
//   0xFD          a data request near the end of the image: the next script
//                 bytes give a signed distance d (1 byte) and a length n (2
//                 bytes); the request asks for n bytes ending d bytes past
//                 the image's end (a read of five bytes only; else as 0xFD)
//   0xFE          the device floods: from now on every read gets all it asks
//                 for, pseudo-random bytes
//   0xFF          all requested bytes arrive
//
// When the script runs out, the line is silent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/WireCheck.h"
#include "protocol/UploadHost.h"
#include "serial/Channel.h"

namespace quillet::fuzz {

constexpr uint8_t kNothing = 0x00;
constexpr uint8_t kNearEnd = 0xFD;
constexpr uint8_t kFlood = 0xFE;
constexpr uint8_t kAll = 0xFF;

class ScriptedChannel final : public serial::Channel, public protocol::Sleeper {
  public:
    ScriptedChannel(const uint8_t* script, size_t size) : script_(script), size_(size) {}
    ScriptedChannel() = default;

    // A fresh line with this script: closed, at time 0, not flooding.
    void reset(const uint8_t* script, size_t size);

    // Told of every read (what was asked, what came) and every system write,
    // and asked where the image ends; none: nobody watches.
    WireCheck* watcher = nullptr;

    serial::OpenResult createcom(const std::string&, uint32_t, uint8_t, uint8_t, uint8_t) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    int readOnce(uint8_t* buf, int count) override;
    bool closecom() override;
    void clearRts() override {}
    void setDtr() override {}
    void purge() override {}
    void sleepMs(uint32_t ms) override;
    double clockMs() override { return now_; }

    bool isOpen() const { return open_; }
    bool flooding() const { return flooding_; }
    size_t consumed() const { return pos_; }
    uint64_t reads() const { return reads_; }
    double nowMs() const { return now_; }
    double sleptMs() const { return slept_; }

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

  private:
    uint8_t floodByte();
    int nearEnd(uint8_t* buf);

    const uint8_t* script_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool open_ = false;
    bool flooding_ = false;
    uint32_t flood_ = 0x9E3779B9u;
    uint64_t reads_ = 0;
    double now_ = 0;
    double slept_ = 0;
    uint32_t constant_ = serial::kOpenReadConstantMs;
    uint32_t interval_ = serial::kOpenReadIntervalMs;
};

}  // namespace quillet::fuzz
