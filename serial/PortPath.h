// Where a port name leads: the device path that createcom() opens, and the
// per-user folder in which the device simulator publishes its ports.
#pragma once

#include <string>

namespace quillet::serial {

// Windows: "\\.\" + name. POSIX: a name that is already an absolute path is
// used as it is; a name published in the port folder leads to that link;
// anything else is "/dev/" + name.
std::string devicePath(const std::string& portName);

// The per-user folder of port links: $QUILLET_PORT_DIR if set, else
// $XDG_RUNTIME_DIR/quillet/ports, else /tmp/quillet-<uid>/ports.
std::string portFolder();

}  // namespace quillet::serial
