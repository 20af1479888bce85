// What the POSIX channel (serial/PosixChannel.cpp: termios, termios2 on Linux
// for any speed, exclusive access, poll() realising the read timeout model; the
// port's own settings saved at open and put back at close) adds to
// serial/SystemChannel.h.
#pragma once

#include <cstdint>

#include "serial/SystemChannel.h"

namespace quillet::serial {

constexpr PortHandle kInvalidPort = -1;

// Whether the speed a driver reports having set is the one asked for, within
// the 2 % a serial line tolerates.
bool speedTaken(uint32_t asked, uint32_t reported);

// The channel of this platform, under the name the tests have long used.
using PosixChannel = SystemChannel;

}  // namespace quillet::serial
