// A sandbox of sysfs devices with their udev properties (umockdev): the
// program's real udev path runs against it, and a device's /dev node is a
// pseudo-terminal whose other side the test holds. The test program runs
// under umockdev-wrapper, which routes /sys, /dev and udev's netlink socket
// of this process and of every program it starts into the sandbox.
#pragma once

#include <string>

// umockdev's testbed (umockdev.h; kept out of here, as its GLib headers and Qt's
// keywords do not mix).
typedef struct _UMockdevTestbed UMockdevTestbed;

namespace quillet::test {

// A USB serial adapter as the kernel and udev show it, written down from
// real adapters: the USB device, its interface, the tty, and udev's
// properties of the tty (path_id, usb_id, the by-path link).
struct Adapter {
    std::string location;  // the USB device: "1-1.4.2"
    std::string tty;       // "ttyUSB0", "ttyACM0"
    std::string driver;    // ftdi_sio, cp210x, cdc_acm
    std::string vendorId, productId, manufacturer, product, serial;
    // umockdev makes the /dev node (a pseudo-terminal) once per name: a name
    // used before is given without one, and the test points it somewhere.
    bool node = true;
    std::string interface = "0";  // the USB interface of this port: "1" for a dual adapter's B

    std::string interfacePath() const;  // the sysfs path of its interface
    std::string ttyPath() const;        // the sysfs path of its tty
    std::string byPath() const;         // its name in /dev/serial/by-path
    // The umockdev records of the adapter (parents first).
    std::string records() const;
};

Adapter ftdi(std::string location, std::string tty, std::string serial = "A10K3QZ1");
Adapter cp210x(std::string location, std::string tty);
// One port of a dual adapter: interface "0" (with the USB device) or "1".
Adapter ft2232(std::string location, std::string tty, std::string interface);
Adapter cdcAcm(std::string location, std::string tty);

class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Adds the records; true when umockdev took them.
    bool add(const std::string& records);
    // Adds the adapter's devices; its node passes a terminal's requests on
    // to the pseudo-terminal.
    bool add(const Adapter& a);
    // Plugs the adapter in: its devices, then the uevents udev would send.
    bool plug(const Adapter& a);
    // Pulls it out: the uevents, then its devices go.
    void unplug(const Adapter& a);
    // The master side of the pseudo-terminal behind a mocked /dev node; -1 if none.
    int deviceFd(const std::string& devNode);
    // The sandbox's folder (its sys/ and dev/).
    std::string root();

  private:
    UMockdevTestbed* bed_;
};

// Whether umockdev's library is preloaded (umockdev-wrapper).
bool underUmockdev();

// The console, a virtual terminal, a UART that answered (the console's) and
// a placeholder without one.
extern const char* const kSystemTtys;

}  // namespace quillet::test
