// Windows backend of the serial channel: the Win32 communications calls,
// blocking reads and writes without overlapped I/O; the driver's COMMTIMEOUTS
// realise the timeout model.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "serial/Channel.h"

namespace quillet::serial {

using PortHandle = HANDLE;

class Win32Channel final : public Channel {
  public:
    Win32Channel() = default;
    ~Win32Channel() override;
    Win32Channel(const Win32Channel&) = delete;
    Win32Channel& operator=(const Win32Channel&) = delete;

    bool createcom(const std::string& path, uint32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits) override;
    bool comtimeouts(uint32_t readConstantMs) override;
    int get(uint8_t* buf, int count) override;
    bool closecom() override;
    void clearRts() override;
    void setDtr() override;
    void purge() override;

    PortHandle handle() const { return handle_; }

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override;

  private:
    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    bool fail(const char* step, DWORD err);

    PortHandle handle_ = INVALID_HANDLE_VALUE;
};

// The system's message for a Win32 error code, without the trailing line end.
std::string systemMessage(DWORD err);

}  // namespace quillet::serial
