// POSIX backend of the serial channel: termios (termios2 on Linux for any
// speed), exclusive access, and poll() realising the read timeout model.
#pragma once

#include <chrono>

#include "serial/Channel.h"

namespace quillet::serial {

using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;

class PosixChannel final : public Channel {
  public:
    PosixChannel() = default;
    ~PosixChannel() override;
    PosixChannel(const PosixChannel&) = delete;
    PosixChannel& operator=(const PosixChannel&) = delete;

    bool createcom(const std::string& path, uint32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    int get(uint8_t* buf, int count) override;
    bool closecom() override;
    void clearRts() override;
    void setDtr() override;
    void purge() override;

    PortHandle handle() const { return fd_; }

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

  private:
    bool fail(OpenFailure why, const std::string& step, int err);

    PortHandle fd_ = kInvalidPort;
    uint32_t readIntervalMs_ = kOpenReadIntervalMs;
    uint32_t readConstantMs_ = kOpenReadConstantMs;
};

}  // namespace quillet::serial
