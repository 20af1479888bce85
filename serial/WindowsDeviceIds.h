// What Windows' device ids and location paths say about a serial adapter:
// plain text in, facts out, so that it is checked on any system.
#pragma once

#include <string>
#include <vector>

#include "serial/PortFacts.h"

namespace quillet::serial {

// Vendor and product ids and the interface from a hardware id or a device
// instance id ("USB\VID_0403&PID_6001&REV_0600", "USB\VID_10C4&PID_EA60&MI_01\...",
// "FTDIBUS\VID_0403+PID_6001+A10K3QZ1A\0000"); what the id lacks is left as it is.
void readDeviceId(const std::string& id, PortFacts& facts);

// The adapter's serial number in a device instance id: the last part of a USB
// id unless Windows made it up (it then holds '&'); for the FTDI bus the
// serial number before the port letter. "" when there is none.
std::string serialFromInstanceId(const std::string& instanceId);

// The socket from a device's location paths: of the first path through a USB
// root hub ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)#USB(2)#USBMI(1)"),
// the PCI steps, then the hub ports ("PCI(1400)-1.4.2:1.1"; the interface
// only when it is not the first). "" when no path goes through USB.
std::string locationFromPaths(const std::vector<std::string>& locationPaths);

// The strings of a REG_MULTI_SZ value (as read, NULs included).
std::vector<std::string> multiString(const std::string& data);

}  // namespace quillet::serial
