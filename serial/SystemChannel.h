// The system's serial channel, declared once for every platform. Each
// platform implements it in a file of its own, with its own state and steps
// in SystemChannel::Platform: serial/PosixChannel.cpp (termios, exclusive
// access, poll() realising the read timeout model) or serial/Win32Channel.cpp
// (the Win32 communications calls, whose COMMTIMEOUTS realise it). CMake
// picks the file; serial/SystemChannelCalls.inc hands the calls to it, the
// same for both. What the platforms must do alike is Channel's contract;
// tests/support/ChannelContract.h checks its timeouts on both.
#pragma once

#include <memory>

#include "serial/Channel.h"

namespace quillet::serial {

// The open port as the system knows it: a file descriptor, or a Windows HANDLE.
#ifdef _WIN32
using PortHandle = void*;
#else
using PortHandle = int;
#endif

class SystemChannel final : public Channel {
  public:
    SystemChannel();
    ~SystemChannel() override;
    SystemChannel(const SystemChannel&) = delete;
    SystemChannel& operator=(const SystemChannel&) = delete;

    bool createcom(const std::string& path, uint32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    int get(uint8_t* buf, int count) override;
    bool closecom() override;
    void clearRts() override;
    void setDtr() override;
    void purge() override;

    PortHandle handle() const;

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

  private:
    struct Platform;
    std::unique_ptr<Platform> p_;
};

}  // namespace quillet::serial
