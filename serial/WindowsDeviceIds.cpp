/*
 * Parses Windows device ids, instance ids, location paths and REG_MULTI_SZ data as plain text with
 * a few string helpers. Prefixes match without regard to case, and hex ids and interface numbers
 * are stored in lower case.
 */
#include "serial/WindowsDeviceIds.h"

#include <cctype>
#include <string_view>

namespace quillet::serial {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && lower(text.substr(0, start.size())) == lower(start);
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    // Every separator ends a part, so "a&&b" gives "a", "", "b" and an empty text gives one empty
    // part; the views point into text, which must outlive them.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            parts.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

bool isHex(std::string_view text) {
    // An empty rest is not hex, so a bare "VID_" is ignored.
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The text between the brackets of a step such as "USB(4)"; "" when `step` is not `kind(...)`.
std::string_view argumentOf(std::string_view step, std::string_view kind) {
    // The '(' check keeps kind "USB" from matching "USBROOT(0)" or "USBMI(1)"; "USB()" also yields
    // "", which callers treat as no step.
    if (!startsWithNoCase(step, kind) || step.size() < kind.size() + 2 ||
        step[kind.size()] != '(' || step.back() != ')')
        return {};
    return step.substr(kind.size() + 1, step.size() - kind.size() - 2);
}

}  // namespace

void readDeviceId(const std::string& id, PortFacts& facts) {
    // Splitting on backslash, '&' and '+' covers both the USB and FTDI bus forms; a later part of
    // the same kind overwrites an earlier one.
    for (std::string_view part : split(id, "\\&+")) {
        if (startsWithNoCase(part, "VID_") && isHex(part.substr(4)))
            facts.vendorId = lower(part.substr(4));
        else if (startsWithNoCase(part, "PID_") && isHex(part.substr(4)))
            facts.productId = lower(part.substr(4));
        else if (startsWithNoCase(part, "MI_") && isHex(part.substr(3)))
            facts.interfaceNumber = lower(part.substr(3));
    }
}

std::string serialFromInstanceId(const std::string& instanceId) {
    const auto parts = split(instanceId, "\\");
    if (parts.size() < 3) return {};
    if (startsWithNoCase(parts[0], "FTDIBUS")) {
        // VID_0403+PID_6001+A10K3QZ1A: the serial number, then the port's letter.
        const auto fields = split(parts[1], "+");
        if (fields.size() < 3 || fields[2].size() < 2) return {};
        // Drops the final letter, e.g. "A10K3QZ1A" gives "A10K3QZ1".
        return std::string(fields[2].substr(0, fields[2].size() - 1));
    }
    if (!startsWithNoCase(parts[0], "USB")) return {};
    const std::string_view last = parts[2];
    if (last.empty() || last.find('&') != std::string_view::npos) return {};
    return std::string(last);
}

std::string locationFromPaths(const std::vector<std::string>& locationPaths) {
    for (const std::string& path : locationPaths) {
        std::string pci, ports, interface;
        bool usb = false;
        // USB steps count only after a USBROOT step, and PCI steps only before it; a path with no
        // hub port after the root yields nothing and the next path is tried.
        for (std::string_view step : split(path, "#")) {
            if (std::string_view a = argumentOf(step, "PCI"); !a.empty()) {
                if (!usb) pci += (pci.empty() ? "" : "#") + ("PCI(" + std::string(a) + ")");
            } else if (!argumentOf(step, "USBROOT").empty()) {
                usb = true;
            } else if (std::string_view a = argumentOf(step, "USBMI"); !a.empty()) {
                if (a != "0") interface = ":1." + std::string(a);
            } else if (std::string_view a = argumentOf(step, "USB"); !a.empty() && usb) {
                ports += (ports.empty() ? "" : ".") + std::string(a);
            }
        }
        if (usb && !ports.empty()) return (pci.empty() ? "" : pci + "-") + ports + interface;
    }
    return {};
}

std::vector<std::string> multiString(const std::string& data) {
    std::vector<std::string> strings;
    // Splits on the NUL byte and drops empty pieces, so "COM3\0COM4\0\0" gives "COM3" and "COM4".
    for (std::string_view s : split(data, std::string_view("\0", 1)))
        if (!s.empty()) strings.emplace_back(s);
    return strings;
}

}  // namespace quillet::serial
