// Where a port name leads: the device path that createcom() opens, and the
// per-user folder in which the device simulator publishes its ports. The
// front ends resolve a port's name here; the upload gets the result.
#pragma once

#include <string>

namespace quillet::serial {

// Windows: "\\.\" + name; a name that is already a device path ("\\.\COM5")
// is used as it is. POSIX: a name that is already an absolute path is
// used as it is; "/dev/" + name when that exists; else the folder's link of
// that name when the port folder can be trusted and the link leads to a live
// published pseudo-terminal (PortFolder.h); anything else is "/dev/" + name.
std::string devicePath(const std::string& portName);

// The per-user folder of port links: $QUILLET_PORT_DIR if set, else
// $XDG_RUNTIME_DIR/quillet/ports, else /tmp/quillet-<uid>/ports.
std::string portFolder();

// Why the port folder is not used, in a sentence; "" when it is used or
// simply does not exist (and always on Windows).
std::string portFolderProblem();

// A port's name resolved for an upload: the device to open, and what to say
// when there is no such device (why a port of the folder may have been
// passed over; "" for nothing).
struct PortDevice {
    std::string device;
    std::string whenMissing;
};
PortDevice portDevice(const std::string& portName);

}  // namespace quillet::serial
