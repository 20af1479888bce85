// The port list on Linux, from udev: the tty devices with hardware behind
// them, with what udev knows of each, then the port folder's links.
#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string_view>

#include "serial/PortFacts.h"
#include "serial/PortFolder.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"
#include "serial/TtyInfoPosix.h"

namespace quillet::serial {
namespace {

struct UdevFree {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using Owned = std::unique_ptr<T, UdevFree>;

std::string text(const char* value) {
    return value ? value : "";
}

std::string property(udev_device* d, const char* key) {
    return d ? text(udev_device_get_property_value(d, key)) : std::string();
}

std::string attribute(udev_device* d, const char* key) {
    return d ? text(udev_device_get_sysattr_value(d, key)) : std::string();
}

std::string firstOf(std::initializer_list<std::string> values) {
    for (const auto& v : values)
        if (!v.empty()) return v;
    return {};
}

// The port's name in /dev/serial/by-path, from the links udev made for it
// (its DEVLINKS property: the links, separated by spaces).
std::string byPathName(udev_device* d) {
    constexpr std::string_view folder = "/dev/serial/by-path/";
    std::istringstream links(property(d, "DEVLINKS"));
    for (std::string link; links >> link;)
        if (link.compare(0, folder.size(), folder) == 0) return link.substr(folder.size());
    return {};
}

// The socket of a USB port: the device's kernel name, with the interface's
// ("1-1.4.2:1.1") for any interface but the first.
std::string usbLocation(udev_device* usbInterface, udev_device* usbDevice) {
    const std::string device = text(udev_device_get_sysname(usbDevice));
    if (!usbInterface) return device;
    const std::string interface = text(udev_device_get_sysname(usbInterface));
    if (interface == device + ":1.0") return device;
    return interface.empty() ? device : interface;
}

PortFacts factsOf(udev_device* tty, std::string name) {
    PortFacts f;
    f.name = std::move(name);
    f.path = property(tty, "ID_PATH");
    f.byPath = byPathName(tty);
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    udev_device* interface =
        udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_interface");
    udev_device* parent = udev_device_get_parent(tty);
    f.vendorId = firstOf({property(tty, "ID_VENDOR_ID"), attribute(usb, "idVendor")});
    f.productId = firstOf({property(tty, "ID_MODEL_ID"), attribute(usb, "idProduct")});
    f.vendor = firstOf({attribute(usb, "manufacturer"), property(tty, "ID_VENDOR_FROM_DATABASE")});
    f.product = firstOf({attribute(usb, "product"), property(tty, "ID_MODEL_FROM_DATABASE")});
    f.serial = firstOf({property(tty, "ID_SERIAL_SHORT"), attribute(usb, "serial")});
    f.interfaceNumber =
        firstOf({property(tty, "ID_USB_INTERFACE_NUM"), attribute(interface, "bInterfaceNumber")});
    f.driver = firstOf(
        {property(tty, "ID_USB_DRIVER"), parent ? text(udev_device_get_driver(parent)) : ""});
    if (usb) f.location = usbLocation(interface, usb);
    return f;
}

// The port's name as /dev has it ("ttyUSB0"; "/" for sysfs' "!").
std::string portName(udev_device* tty) {
    std::string node = text(udev_device_get_devnode(tty));
    if (node.rfind("/dev/", 0) == 0) return node.substr(5);
    std::string name = text(udev_device_get_sysname(tty));
    for (char& c : name)
        if (c == '!') c = '/';
    return name;
}

std::vector<PortFacts> hardwarePorts() {
    std::vector<PortFacts> ports;
    Owned<udev> u(udev_new());
    if (!u) return ports;
    Owned<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(e.get()) < 0)
        return ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        Owned<udev_device> tty(
            udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        if (!tty) continue;
        // Virtual terminals, pseudo-terminals and the console have no device behind them.
        if (!udev_device_get_parent(tty.get())) continue;
        const std::string sysname = text(udev_device_get_sysname(tty.get()));
        if (!hasRealUart(text(udev_device_get_syspath(tty.get()))) ||
            isActiveConsole("/sys", sysname))
            continue;
        ports.push_back(factsOf(tty.get(), portName(tty.get())));
    }
    return ports;
}

}  // namespace

std::vector<PortFacts> listPortFacts() {
    std::vector<PortFacts> ports = hardwarePorts();
    for (std::string& name : publishedPortNames(portFolder())) {
        PortFacts f;
        f.name = std::move(name);
        ports.push_back(std::move(f));
    }
    return ports;
}

std::string portLocation(const std::string& name) {
    // Listed names are /dev's without "/dev/": "/dev/ttyUSB0" is not among them.
    if (name.empty() || name.front() == '/') return {};
    std::string sysname = name;
    std::replace(sysname.begin(), sysname.end(), '/', '!');  // as sysfs spells it
    Owned<udev> u(udev_new());
    if (!u) return {};
    Owned<udev_device> tty(
        udev_device_new_from_subsystem_sysname(u.get(), "tty", sysname.c_str()));
    if (!tty) {
        // No tty of that name. A port-folder name is never listed with a
        // location; a /dev node that a rule named otherwise may be.
        struct stat st {};
        if (::lstat(("/dev/" + name).c_str(), &st) != 0) return {};
        for (const PortFacts& p : listPortFacts())
            if (p.name == name) return p.location;
        return {};
    }
    // The same tests as the list's (hardwarePorts()).
    if (!udev_device_get_parent(tty.get()) || portName(tty.get()) != name ||
        !hasRealUart(text(udev_device_get_syspath(tty.get()))) || isActiveConsole("/sys", sysname))
        return {};
    return factsOf(tty.get(), name).location;
}

std::vector<std::string> listPorts() {
    std::vector<std::string> names;
    for (PortFacts& f : listPortFacts()) names.push_back(std::move(f.name));
    return names;
}

}  // namespace quillet::serial
