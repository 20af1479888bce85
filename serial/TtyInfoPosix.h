// What sysfs tells about a tty without opening it: whether a UART is behind
// it and whether it is the system console.
#pragma once

#include <string>

namespace quillet::serial {

// `ttyDir`: the tty's folder in <sysfs>/class/tty. Ports of the kernel's serial
// core carry a "type" attribute on every kernel version; 0 (PORT_UNKNOWN)
// means that no UART answered there (the legacy 8250 driver registers a fixed
// number of such placeholders). Other ttys with a device (USB, ACM) are real.
bool hasRealUart(const std::string& ttyDir);

// True when `name` (as in /dev, e.g. "ttyS0") is one of the active consoles
// listed in <sysRoot>/class/tty/console/active. A program that set such a
// port to raw 4 Mbaud would take the console away from the machine.
bool isActiveConsole(const std::string& sysRoot, const std::string& name);

}  // namespace quillet::serial
