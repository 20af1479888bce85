// The system's serial ports, in the system's order (not sorted).
#pragma once

#include <string>
#include <vector>

namespace quillet::serial {

// Linux: the tty devices udev lists with real hardware behind them (never the
// active console), then the ports published in portFolder().
// Windows: the data of the values under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM,
// in enumeration order, the key opened read-only.
std::vector<std::string> listPorts();

#ifndef _WIN32
// The same rules read straight from a sysfs tree other than the system's
// (`sysRoot`), with the port folder given.
std::vector<std::string> listPorts(const std::string& sysRoot, const std::string& portFolder);

// The live links of the port folder whose names /dev does not have.
std::vector<std::string> publishedPortNames(const std::string& folder);
#endif

}  // namespace quillet::serial
