/*
 * Turns a --port value into a port name. resolvePort uses isPortAddress to recognise usb:, serial:
 * and by-path addresses, compares only the one field that the address names, and requires exactly
 * one hit; any other text passes through unchanged as the name. rememberedPort produces the usb:
 * form when a port has a location, so a remembered choice resolves again through the location
 * match. adapter() builds a display string from whatever vendor data is present.
 */
#include "serial/PortFacts.h"

#include <string_view>

namespace quillet::serial {
namespace {

constexpr std::string_view kUsb = "usb:";
constexpr std::string_view kSerial = "serial:";
constexpr std::string_view kByPathFolder = "/dev/serial/by-path/";

bool startsWith(std::string_view text, std::string_view start) {
    // substr clamps to the text's length, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, start.size()) == start;
}

// A by-path name is what udev's path_id makes: a bus, then the way to the
// device ("pci-0000:00:14.0-usb-0:1.4.2:1.0-port0", "platform-serial8250-serial0").
bool looksLikeByPath(std::string_view given) {
    if (startsWith(given, kByPathFolder)) return true;
    // A bus prefix alone counts as a by-path name, so such text is looked up only among by-path
    // names.
    for (std::string_view bus : {"pci-", "platform-", "acpi-", "usb-", "usbv2-"})
        if (startsWith(given, bus)) return true;
    return false;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    // {"ttyUSB0", "ttyUSB1"} gives "ttyUSB0, ttyUSB1".
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

// The first interface's location names the adapter itself, so "usb:1-1.4.2"
// and "usb:1-1.4.2:1.0" are one place.
bool sameLocation(const std::string& ours, std::string_view asked) {
    if (ours == asked) return true;
    // Only a location without an interface part accepts the ":1.0" spelling: ours "1-1.4.2"
    // matches asked "1-1.4.2:1.0" (7 + 4 characters), while "1-1.4.2:1.1" must be asked for
    // exactly.
    return ours.find(':') == std::string::npos && asked.size() == ours.size() + 4 &&
           startsWith(asked, ours) && asked.substr(ours.size()) == ":1.0";
}

}  // namespace

std::string PortFacts::adapter() const {
    std::string text = vendor;
    // Each part gets a leading space only when something precedes it; the IDs appear only as a
    // pair.
    if (!product.empty()) text += (text.empty() ? "" : " ") + product;
    if (!vendorId.empty() && !productId.empty())
        text += (text.empty() ? "" : " ") + ("(" + vendorId + ":" + productId + ")");
    return text;
}

bool isPortAddress(const std::string& given) {
    return startsWith(given, kUsb) || startsWith(given, kSerial) || looksLikeByPath(given);
}

std::string rememberedPort(const PortFacts& port) {
    return port.location.empty() ? port.name : std::string(kUsb) + port.location;
}

PortMatch resolvePort(const std::string& given, const std::vector<PortFacts>& ports) {
    // A plain name comes back as given with no error, whether or not any listed port has it.
    if (!isPortAddress(given)) return {given, {}};
    std::vector<std::string> found;
    std::string what;
    if (startsWith(given, kUsb)) {
        const std::string_view asked = std::string_view(given).substr(kUsb.size());
        what = "at USB location " + std::string(asked);
        for (const auto& p : ports)
            if (!p.location.empty() && sameLocation(p.location, asked)) found.push_back(p.name);
    } else if (startsWith(given, kSerial)) {
        const std::string_view asked = std::string_view(given).substr(kSerial.size());
        what = "with serial number " + std::string(asked);
        for (const auto& p : ports)
            if (!asked.empty() && p.serial == asked) found.push_back(p.name);
    } else {
        std::string_view asked = given;
        // The folder prefix is optional; ports keep the bare by-path name.
        if (startsWith(asked, kByPathFolder)) asked.remove_prefix(kByPathFolder.size());
        what = "at " + std::string(asked);
        for (const auto& p : ports)
            if (!p.byPath.empty() && p.byPath == asked) found.push_back(p.name);
    }
    // With none or several hits, the name is empty and error explains why, listing the candidates
    // when there are several.
    if (found.size() == 1) return {found.front(), {}};
    if (found.empty()) return {{}, "no port " + what};
    return {{}, "more than one port " + what + " (" + joined(found) + ")"};
}

}  // namespace quillet::serial
