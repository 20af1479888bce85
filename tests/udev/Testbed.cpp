/*
 * Describes USB serial adapters as umockdev sysfs records and drives a umockdev testbed with them.
 * Adapter turns a USB location such as "1-1.4.2" into sysfs paths under one fixed controller and
 * into udev's by-path name, and records() joins these into parent-first records. Testbed::add
 * hands the records to umockdev and, when the adapter has a node, hooks passThrough onto its /dev
 * node. plug adds the adapter, then sends "add" uevents. unplug goes the other way and also clears
 * the bus links umockdev leaves behind.
 */
#include "udev/Testbed.h"

#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quillet::test {
namespace {

const std::string kController = "/devices/pci0000:00/0000:00:14.0/usb1";

// "1-1.4.2" -> "1-1/1-1.4/1-1.4.2": each hub on the way is a device of its own.
std::string devicePath(const std::string& location) {
    // Traced for "1-1.4.2": step is "1-" and rest is "1.4.2". Each pass appends step plus rest up
    // to the next dot, giving "/1-1", "/1-1.4", then "/1-1.4.2" once no dot is left.
    const auto dash = location.find('-');
    std::string path = kController;
    std::string step = location.substr(0, dash + 1);
    std::string rest = location.substr(dash + 1);
    size_t from = 0;
    while (true) {
        const auto dot = rest.find('.', from);
        path += "/" + step + rest.substr(0, dot);
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return path;
}

// path_id's form of the port numbers: "1-1.4.2" -> "1.4.2".
std::string pathIdPorts(const std::string& location) {
    // Without a dash, npos + 1 wraps to 0 and the whole location comes back.
    return location.substr(location.find('-') + 1);
}

// Swaps each space for the given character, so "FT232R USB UART" with '_' becomes
// "FT232R_USB_UART" for ID_MODEL and the by-id link.
std::string withSpaces(std::string text, char from) {
    for (char& c : text)
        if (c == ' ') c = from;
    return text;
}

// A terminal's own requests (its settings, its lines) go to the
// pseudo-terminal behind the node, as a driver would take them.
gboolean passThrough(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    int error = 0;
    GError* failure = nullptr;
    // The request runs on the pseudo-terminal. A GError is reported to the caller as EIO;
    // otherwise the call's own result and errno go back. Returning TRUE marks the request handled.
    const int result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure) {
        g_error_free(failure);
        umockdev_ioctl_client_complete(client, -1, EIO);
    } else {
        umockdev_ioctl_client_complete(client, result, error);
    }
    return TRUE;
}

}  // namespace

const char* const kSystemTtys =
    "P: /devices/virtual/tty/console\n"
    "N: console\n"
    "E: DEVNAME=/dev/console\nE: SUBSYSTEM=tty\nE: MAJOR=5\nE: MINOR=1\n"
    "A: active=tty0 ttyS0\n"
    "\n"
    "P: /devices/virtual/tty/tty0\n"
    "N: tty0\n"
    "E: DEVNAME=/dev/tty0\nE: SUBSYSTEM=tty\nE: MAJOR=4\nE: MINOR=0\n"
    "\n"
    "P: /devices/pnp0/00:04\n"
    "E: SUBSYSTEM=pnp\nE: DRIVER=serial\n"
    "\n"
    "P: /devices/pnp0/00:04/tty/ttyS0\n"
    "N: ttyS0\n"
    "E: DEVNAME=/dev/ttyS0\nE: SUBSYSTEM=tty\nE: MAJOR=4\nE: MINOR=64\n"
    "E: ID_PATH=acpi-PNP0501:00\nE: ID_PATH_TAG=acpi-PNP0501_00\n"
    "A: type=4\nA: port=0x3F8\nA: irq=4\n"
    "\n"
    "P: /devices/platform/serial8250\n"
    "E: SUBSYSTEM=platform\nE: DRIVER=serial8250\n"
    "\n"
    "P: /devices/platform/serial8250/tty/ttyS1\n"
    "N: ttyS1\n"
    "E: DEVNAME=/dev/ttyS1\nE: SUBSYSTEM=tty\nE: MAJOR=4\nE: MINOR=65\n"
    "E: ID_PATH=platform-serial8250\nE: ID_PATH_TAG=platform-serial8250\n"
    "A: type=0\nA: port=0x2F8\nA: irq=3\n";

std::string Adapter::interfacePath() const {
    // For "1-1.4.2" with interface "0", this ends in ".../1-1/1-1.4/1-1.4.2/1-1.4.2:1.0".
    return devicePath(location) + "/" + location + ":1." + interface;
}

std::string Adapter::ttyPath() const {
    // usb-serial drivers put a port device between the interface and the tty.
    if (driver == "cdc_acm") return interfacePath() + "/tty/" + tty;
    // For ftdi "ttyUSB0" this ends in ".../1-1.4.2:1.0/ttyUSB0/tty/ttyUSB0".
    return interfacePath() + "/" + tty + "/tty/" + tty;
}

std::string Adapter::byPath() const {
    // For "1-1.4.3" with interface "1", this gives "pci-0000:00:14.0-usb-0:1.4.3:1.1", plus
    // "-port0" for every driver but cdc_acm.
    const std::string id = "pci-0000:00:14.0-usb-0:" + pathIdPorts(location) + ":1." + interface;
    return driver == "cdc_acm" ? id : id + "-port0";
}

std::string Adapter::records() const {
    // The hubs on the way are left out: udev looks up through plain folders.
    // The USB device comes with its first interface.
    std::string r;
    // Only the interface "0" port writes the USB device record, so a dual adapter's interface "1"
    // port shares the record its interface "0" port added.
    if (interface == "0")
        r = "P: " + devicePath(location) +
            "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nA: idVendor=" + vendorId +
            "\nA: idProduct=" + productId + "\nA: manufacturer=" + manufacturer +
            "\nA: product=" + product + "\nA: serial=" + serial + "\n\n";
    r += "P: " + interfacePath() +
         "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=" + driver +
         "\nA: bInterfaceNumber=0" + interface +
         "\nA: bInterfaceClass=" + (driver == "cdc_acm" ? "02" : "ff") + "\n\n";
    if (driver != "cdc_acm")
        r += "P: " + interfacePath() + "/" + tty +
             "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=" + driver + "\nA: port_number=0\n\n";
    // The minor number is the tty name past its six-letter prefix, "ttyUSB3" giving "3", so tty
    // must be at least six characters.
    const std::string major = driver == "cdc_acm" ? "166" : "188";
    const std::string idPath =
        "pci-0000:00:14.0-usb-0:" + pathIdPorts(location) + ":1." + interface;
    const std::string vendorName = withSpaces(manufacturer, '_');
    const std::string model = withSpaces(product, '_');
    // The N: line is written only when node is set; without it no /dev node comes with the record.
    r += "P: " + ttyPath() + "\n" + (node ? "N: " + tty + "\n" : "") + "E: DEVNAME=/dev/" + tty +
         "\nE: SUBSYSTEM=tty\nE: MAJOR=" + major + "\nE: MINOR=" + tty.substr(6) +
         "\nE: ID_BUS=usb\nE: ID_VENDOR_ID=" + vendorId + "\nE: ID_MODEL_ID=" + productId +
         "\nE: ID_VENDOR=" + vendorName + "\nE: ID_MODEL=" + model +
         "\nE: ID_SERIAL=" + vendorName + "_" + model + "_" + serial +
         "\nE: ID_SERIAL_SHORT=" + serial + "\nE: ID_USB_INTERFACE_NUM=0" + interface +
         "\nE: ID_USB_DRIVER=" + driver + "\nE: ID_PATH=" + idPath + "\nE: ID_PATH_TAG=" + idPath +
         "\nE: DEVLINKS=/dev/serial/by-path/" + byPath() + " /dev/serial/by-id/usb-" + vendorName +
         "_" + model + "_" + serial + "-if0" + interface + (driver == "cdc_acm" ? "" : "-port0") +
         "\n\n";
    return r;
}

Adapter ftdi(std::string location, std::string tty, std::string serial) {
    // Positional order follows the struct: location, tty, driver, vendorId, productId,
    // manufacturer, product, serial. node and interface keep their defaults.
    return {std::move(location), std::move(tty),   "ftdi_sio", "0403", "6001", "FTDI",
            "FT232R USB UART",   std::move(serial)};
}

Adapter ft2232(std::string location, std::string tty, std::string interface) {
    Adapter a{std::move(location), std::move(tty), "ftdi_sio", "0403", "6010", "FTDI",
              "Dual RS232-HS",     "FT2X9QKA"};
    // interface is set after construction because it comes after node in the struct.
    a.interface = std::move(interface);
    return a;
}

Adapter cp210x(std::string location, std::string tty) {
    return {std::move(location),
            std::move(tty),
            "cp210x",
            "10c4",
            "ea60",
            "Silicon Labs",
            "CP2102 USB to UART Bridge Controller",
            "0001"};
}

Adapter cdcAcm(std::string location, std::string tty) {
    return {std::move(location), std::move(tty), "cdc_acm",         "2e8a", "000a",
            "Raspberry Pi",      "Pico",         "E6614C311B7C9A2F"};
}

bool underUmockdev() {
    const char* preload = std::getenv("LD_PRELOAD");
    // True when LD_PRELOAD holds "umockdev" anywhere in its value.
    return preload && std::string(preload).find("umockdev") != std::string::npos;
}

// The testbed reference is owned here and released once in the destructor, which is why copying is
// deleted.
Testbed::Testbed() : bed_(umockdev_testbed_new()) {}

Testbed::~Testbed() {
    g_object_unref(bed_);
}

bool Testbed::add(const std::string& records) {
    GError* error = nullptr;
    // Any GError is freed unread; callers see only the bool.
    const bool ok = umockdev_testbed_add_from_string(bed_, records.c_str(), &error);
    if (error) g_error_free(error);
    return ok;
}

bool Testbed::add(const Adapter& a) {
    if (!add(a.records())) return false;
    if (!a.node) return true;
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(passThrough), nullptr);
    GError* error = nullptr;
    const bool attached =
        umockdev_testbed_attach_ioctl(bed_, ("/dev/" + a.tty).c_str(), handler, &error);
    if (error) g_error_free(error);
    // The local reference is dropped once the handler has been passed to the testbed.
    g_object_unref(handler);
    return attached;
}

bool Testbed::plug(const Adapter& a) {
    if (!add(a)) return false;
    // The interface is announced before its tty, parent before child.
    umockdev_testbed_uevent(bed_, ("/sys" + a.interfacePath()).c_str(), "add");
    umockdev_testbed_uevent(bed_, ("/sys" + a.ttyPath()).c_str(), "add");
    return true;
}

void Testbed::unplug(const Adapter& a) {
    // The kernel takes the tty away, then announces it: the class link goes
    // first, as the device is then no longer listed (umockdev needs the
    // device's folder to announce it).
    ::unlink((root() + "/sys/class/tty/" + a.tty).c_str());
    umockdev_testbed_uevent(bed_, ("/sys" + a.ttyPath()).c_str(), "remove");
    // This is the USB device's path, a parent of both the interface and tty paths, so unplugging
    // either port of a dual adapter takes the shared device away.
    umockdev_testbed_remove_device(bed_, ("/sys" + devicePath(a.location)).c_str());
    // umockdev leaves the bus' links behind; the kernel does not.
    const std::string sys = root() + "/sys/bus/";
    // The links are keyed by the device location, the interface name and the tty name.
    for (const std::string& link :
         {"usb/devices/" + a.location, "usb/devices/" + a.location + ":1." + a.interface,
          "usb-serial/devices/" + a.tty})
        ::unlink((sys + link).c_str());
}

std::string Testbed::root() {
    // The returned string is copied, then g_free'd.
    char* dir = umockdev_testbed_get_root_dir(bed_);
    std::string path = dir;
    g_free(dir);
    return path;
}

int Testbed::deviceFd(const std::string& devNode) {
    return umockdev_testbed_get_dev_fd(bed_, devNode.c_str());
}

}  // namespace quillet::test
