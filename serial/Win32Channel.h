// What the Windows channel (serial/Win32Channel.cpp: the Win32 communications
// calls, blocking reads and writes without overlapped I/O; the driver's
// COMMTIMEOUTS realise the timeout model) adds to serial/SystemChannel.h.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "serial/SystemChannel.h"

namespace quillet::serial {

// The channel of this platform, under the name the tests have long used.
using Win32Channel = SystemChannel;

// The system's message for a Win32 error code, without the trailing line end.
std::string systemMessage(DWORD err);

}  // namespace quillet::serial
