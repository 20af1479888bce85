// The system's serial ports, in the system's order (not sorted).
#pragma once

#include <string>
#include <vector>

namespace quillet::serial {

// Linux: the serial devices the kernel lists with real hardware behind them
// (/sys/class/tty/*/device), then the ports published in portFolder().
// Windows: the data of the values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// in enumeration order, the key opened read-only.
std::vector<std::string> listPorts();

#ifndef _WIN32
// The same, with the sysfs root (normally "/sys") and the port folder given.
std::vector<std::string> listPorts(const std::string& sysRoot, const std::string& portFolder);
#endif

}  // namespace quillet::serial
