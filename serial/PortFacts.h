// What a serial port is, beyond its name: where it is plugged and which
// adapter it is. The name ("ttyUSB3", "COM7") follows the order in which the
// system found the adapters; the location stays with the socket.
#pragma once

#include <string>
#include <vector>

namespace quillet::serial {

struct PortFacts {
    std::string name;  // as the port list shows it: "ttyUSB0", "COM3"
    // USB: the socket, as the kernel names the device ("1-1.4.2"), with the
    // interface (":1.1") for every interface but the first; Windows: the
    // socket from the device's location path ("PCI(1400)-1.4.2"). Empty for
    // ports that are not on USB.
    std::string location;
    std::string path;                 // the whole location: udev's ID_PATH, Windows' location path
    std::string byPath;               // Linux: the port's name in /dev/serial/by-path
    std::string vendorId, productId;  // four lower-case hex digits
    std::string vendor, product;      // names the adapter or its database gives
    std::string serial;               // the adapter's serial number
    std::string interfaceNumber;      // "00", "01": the USB interface
    std::string driver;               // "ftdi_sio", "cp210x", "cdc_acm", "usbser"

    bool onUsb() const { return !location.empty(); }
    // "FTDI FT232R USB UART (0403:6001)"; "" when nothing is known.
    std::string adapter() const;
};

// The system's ports with what is known of each, in the order of listPorts().
std::vector<PortFacts> listPortFacts();

// The location of the port that listPortFacts() lists under exactly `name`;
// "" when it lists none or the port has no location. Looks at that one port
// only, where the system allows it: a station asks before every board.
std::string portLocation(const std::string& name);

// The port that `given` (a --port value) addresses among `ports`:
//   "usb:LOCATION"   the port at that location ("usb:1-1.4.2", also the
//                    interface's full name "usb:1-1.4.2:1.0");
//   "serial:NUMBER"  the port of the adapter with that serial number;
//   a by-path name   (with or without /dev/serial/by-path/) that port;
//   anything else    the name itself, as given.
// The result's name is empty when an address finds no port; `error` then
// says why (none there, or more than one).
struct PortMatch {
    std::string name;
    std::string error;
};
PortMatch resolvePort(const std::string& given, const std::vector<PortFacts>& ports);

// Whether `given` is an address (usb:, serial:, a by-path name) rather than a name.
bool isPortAddress(const std::string& given);

// The port's key for remembering a choice: "usb:LOCATION" when it has one, else the name.
std::string rememberedPort(const PortFacts& port);

}  // namespace quillet::serial
