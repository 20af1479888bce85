// The system's serial channel, declared once for every platform; CMake picks
// the file that implements it: serial/SystemChannelPosix.cpp (termios,
// termios2 on Linux for any speed, exclusive access, poll() realising the read
// timeout model) or serial/SystemChannelWin32.cpp (the Win32 communications
// calls, blocking reads and writes without overlapped I/O, whose COMMTIMEOUTS
// realise it). Both put back the port's own settings when it is closed. What
// the platforms must do alike is Channel's contract;
// tests/support/ChannelContract.h checks its timeouts on both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/Channel.h"

namespace quillet::serial {

// The open port as the system knows it: a file descriptor, or a Windows HANDLE.
#ifdef _WIN32
using PortHandle = void*;
inline const PortHandle kInvalidPort = reinterpret_cast<PortHandle>(-1);  // INVALID_HANDLE_VALUE
#else
using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;
#endif

class SystemChannel final : public Channel {
  public:
    SystemChannel();
    ~SystemChannel() override;  // closecom()
    SystemChannel(const SystemChannel&) = delete;
    SystemChannel& operator=(const SystemChannel&) = delete;

    OpenResult createcom(const std::string& path, uint32_t baud, uint8_t parity, uint8_t dataBits,
                         uint8_t stopBits) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    bool closecom() override;
    void clearRts() override;
    void setDtr() override;
    void purge() override;
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

    PortHandle handle() const { return port_; }

  protected:
    int readOnce(uint8_t* buf, int count) override;

  private:
    bool isOpen() const;
    // Puts back what the port had before this open.
    void restoreSettings();

    PortHandle port_ = kInvalidPort;
    // The read timeouts in force, which POSIX realises itself with poll().
    uint32_t readIntervalMs_ = kOpenReadIntervalMs;
    uint32_t readConstantMs_ = kOpenReadConstantMs;
    struct Saved;  // the port's settings as found at open
    std::unique_ptr<Saved> saved_;
};

// Whether the speed a driver reports having set is the one asked for, within
// the 2 % a serial line tolerates.
bool speedTaken(uint32_t asked, uint32_t reported);

#ifdef _WIN32
// The system's message for a Win32 error code, without the trailing line end.
std::string systemMessage(unsigned long err);
#endif

}  // namespace quillet::serial
