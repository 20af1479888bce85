// POSIX backend of the serial channel: termios (termios2 on Linux for any
// speed), exclusive access, and poll() realising the read timeout model. The
// port's own settings are saved at open and put back at close.
#pragma once

#include <chrono>
#include <memory>

#include "serial/Channel.h"

namespace quillet::serial {

using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;

// Whether the speed a driver reports having set is the one asked for, within
// the 2 % a serial line tolerates.
bool speedTaken(uint32_t asked, uint32_t reported);

class PosixChannel final : public Channel {
  public:
    PosixChannel();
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
    bool failWith(OpenFailure why, std::string text);
    void restoreSettings();

    struct Saved;  // the port's settings as found at open
    std::unique_ptr<Saved> saved_;

    PortHandle fd_ = kInvalidPort;
    uint32_t readIntervalMs_ = kOpenReadIntervalMs;
    uint32_t readConstantMs_ = kOpenReadConstantMs;
};

}  // namespace quillet::serial
