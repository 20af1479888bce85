// A port addressed by where it is plugged or by its adapter's serial number,
// and what Windows' device ids and location paths say of an adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/PortFacts.h"
#include "serial/WindowsDeviceIds.h"

namespace quillet::serial {
namespace {

PortFacts port(std::string name, std::string location, std::string serial, std::string byPath) {
    PortFacts p;
    p.name = std::move(name);
    p.location = std::move(location);
    p.serial = std::move(serial);
    p.byPath = std::move(byPath);
    return p;
}

// A hub with a single-port adapter, both ports of a dual adapter (one serial
// number), and a plain UART.
const std::vector<PortFacts> kPorts = {
    port("ttyUSB3", "1-1.4.2", "A10K3QZ1", "pci-0000:00:14.0-usb-0:1.4.2:1.0-port0"),
    port("ttyUSB0", "1-1.3", "FT4X1", "pci-0000:00:14.0-usb-0:1.3:1.0-port0"),
    port("ttyUSB1", "1-1.3:1.1", "FT4X1", "pci-0000:00:14.0-usb-0:1.3:1.1-port0"),
    port("ttyS4", "", "", "pci-0000:00:16.3"),
};

TEST(PortAddress, FindsThePortItNames) {
    const struct {
        std::string given, name, error;
    } cases[] = {
        {"ttyUSB9", "ttyUSB9", ""},  // a name is taken as it is, listed or not
        {"COM7", "COM7", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"usb:1-1.4.2", "ttyUSB3", ""},
        {"usb:1-1.4.2:1.0", "ttyUSB3", ""},  // the first interface's own name
        {"usb:1-1.3:1.1", "ttyUSB1", ""},
        {"usb:1-1.3", "ttyUSB0", ""},
        {"usb:1-1.4", "", "no port at USB location 1-1.4"},  // the hub is not the adapter
        {"usb:1-1.4.2.1", "", "no port at USB location 1-1.4.2.1"},
        {"usb:", "", "no port at USB location "},
        {"serial:A10K3QZ1", "ttyUSB3", ""},
        {"serial:a10k3qz1", "", "no port with serial number a10k3qz1"},
        {"serial:", "", "no port with serial number "},
        {"serial:FT4X1", "", "more than one port with serial number FT4X1 (ttyUSB0, ttyUSB1)"},
        {"pci-0000:00:14.0-usb-0:1.3:1.1-port0", "ttyUSB1", ""},
        {"/dev/serial/by-path/pci-0000:00:16.3", "ttyS4", ""},
        {"pci-0000:00:14.0-usb-0:9:1.0-port0", "", "no port at pci-0000:00:14.0-usb-0:9:1.0-port0"},
    };
    for (const auto& c : cases) {
        const PortMatch m = resolvePort(c.given, kPorts);
        EXPECT_EQ(m.name, c.name) << c.given;
        EXPECT_EQ(m.error, c.error) << c.given;
    }
}

TEST(PortAddress, RemembersAPortByItsSocketWhenItHasOne) {
    EXPECT_EQ(rememberedPort(kPorts[0]), "usb:1-1.4.2");
    EXPECT_EQ(rememberedPort(kPorts[3]), "ttyS4");
    PortFacts f = kPorts[0];
    f.vendor = "FTDI";
    f.product = "FT232R USB UART";
    f.vendorId = "0403";
    f.productId = "6001";
    EXPECT_EQ(f.adapter(), "FTDI FT232R USB UART (0403:6001)");
    EXPECT_EQ(PortFacts{}.adapter(), "");
}

TEST(WindowsDeviceIds, ReadsIdsSerialNumbersAndSockets) {
    PortFacts f;
    readDeviceId("USB\\VID_10C4&PID_EA60&MI_01\\6&2C2F1A7&0&0001", f);
    EXPECT_EQ(f.vendorId, "10c4");
    EXPECT_EQ(f.productId, "ea60");
    EXPECT_EQ(f.interfaceNumber, "01");
    PortFacts ftdi;
    readDeviceId("FTDIBUS\\VID_0403+PID_6001+A10K3QZ1A\\0000", ftdi);
    EXPECT_EQ(ftdi.vendorId + ":" + ftdi.productId, "0403:6001");
    PortFacts none;
    readDeviceId("ACPI\\PNP0501\\1", none);
    EXPECT_EQ(none.vendorId + none.productId + none.interfaceNumber, "");

    const struct {
        std::string id, serial;
    } serials[] = {
        {"USB\\VID_0403&PID_6001\\A10K3QZ1", "A10K3QZ1"},
        {"FTDIBUS\\VID_0403+PID_6001+A10K3QZ1A\\0000", "A10K3QZ1"},  // the port letter goes
        {"USB\\VID_2341&PID_0043\\5&2C2F1A7&0&2", ""},               // made up by Windows
        {"USB\\VID_10C4&PID_EA60&MI_00\\6&1234&0&0000", ""},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\VID_0403&PID_6001", ""},
        {"FTDIBUS\\VID_0403+PID_6001\\0000", ""},
    };
    for (const auto& c : serials) EXPECT_EQ(serialFromInstanceId(c.id), c.serial) << c.id;

    const struct {
        std::vector<std::string> paths;
        std::string location;
    } sockets[] = {
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(4)#USB(2)",
          "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS01)"},
         "PCI(1400)-1.4.2"},
        {{"ACPI(_SB_)#ACPI(PCI0)", "PCIROOT(0)#PCI(1C00)#PCI(0000)#USBROOT(0)#USB(3)#USBMI(0)"},
         "PCI(1C00)#PCI(0000)-3"},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(1)"}, "PCI(1400)-2:1.1"},
        {{"PCIROOT(0)#PCI(1F00)"}, ""},             // not on USB
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)"}, ""},  // the root hub itself
        {{}, ""},
    };
    for (const auto& c : sockets) EXPECT_EQ(locationFromPaths(c.paths), c.location);

    EXPECT_EQ(multiString(std::string("A\0B\0\0", 5)), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(multiString("").empty());
}

}  // namespace
}  // namespace quillet::serial
