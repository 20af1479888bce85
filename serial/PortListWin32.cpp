// The port list on Windows: the string data of the values under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the order the registry enumerates
// them. The key is opened read-only, so ordinary users see the ports too.
// What each port is comes from SetupAPI and the configuration manager.
#include <windows.h>
// after windows.h
#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

#include "serial/PortFacts.h"
#include "serial/PortList.h"
#include "serial/WindowsDeviceIds.h"

namespace quillet::serial {
namespace {

// The device setup class "Ports" (COM and LPT ports).
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A property of a device node, as stored (strings with their NULs).
std::string nodeProperty(DEVINST node, ULONG property) {
    ULONG size = 0;
    ULONG type = 0;
    if (CM_Get_DevNode_Registry_PropertyA(node, property, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0)
        return {};
    std::string data(size, '\0');
    if (CM_Get_DevNode_Registry_PropertyA(node, property, &type, data.data(), &size, 0) !=
        CR_SUCCESS)
        return {};
    data.resize(size);
    return data;
}

std::string firstString(const std::string& data) {
    const auto strings = multiString(data);
    return strings.empty() ? std::string() : strings.front();
}

std::string instanceId(DEVINST node) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDA(node, id, sizeof id, 0) == CR_SUCCESS ? id : "";
}

// Fills in what the port's node and its parents up to the USB device say.
void readNode(DEVINST node, PortFacts& f) {
    f.driver = firstString(nodeProperty(node, CM_DRP_SERVICE));
    f.product = firstString(nodeProperty(node, CM_DRP_DEVICEDESC));
    f.vendor = firstString(nodeProperty(node, CM_DRP_MFG));
    for (int level = 0; level < 3; ++level) {
        const std::string id = instanceId(node);
        PortFacts ids;
        readDeviceId(id, ids);
        readDeviceId(firstString(nodeProperty(node, CM_DRP_HARDWAREID)), ids);
        if (f.vendorId.empty()) f.vendorId = ids.vendorId;
        if (f.productId.empty()) f.productId = ids.productId;
        if (f.interfaceNumber.empty()) f.interfaceNumber = ids.interfaceNumber;
        if (f.serial.empty()) f.serial = serialFromInstanceId(id);
        if (f.location.empty()) {
            const auto paths = multiString(nodeProperty(node, CM_DRP_LOCATION_PATHS));
            f.location = locationFromPaths(paths);
            if (!paths.empty()) f.path = paths.front();
        }
        // The USB device itself (not one of its interfaces) is the last step.
        if (id.rfind("USB\\", 0) == 0 && ids.interfaceNumber.empty()) break;
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
    }
}

}  // namespace

std::vector<PortFacts> listPortFacts() {
    std::vector<PortFacts> ports;
    for (std::string& name : listPorts()) {
        PortFacts f;
        f.name = std::move(name);
        ports.push_back(std::move(f));
    }
    HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char name[256] = {};
        DWORD size = sizeof name - 1;
        DWORD type = 0;
        const bool named = RegQueryValueExA(key, "PortName", nullptr, &type,
                                            reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        RegCloseKey(key);
        if (!named) continue;
        const auto port = std::find_if(ports.begin(), ports.end(),
                                       [&](const PortFacts& p) { return sameName(p.name, name); });
        if (port != ports.end()) readNode(info.DevInst, *port);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

std::string portLocation(const std::string& name) {
    for (const PortFacts& p : listPortFacts())
        if (p.name == name) return p.location;
    return {};
}

std::vector<std::string> listPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    DWORD maxName = 0;
    DWORD maxData = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                     &maxData, nullptr, nullptr);
    std::string name(maxName + 1, '\0');
    std::string data(maxData + 1, '\0');
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LSTATUS r = RegEnumValueA(key, i, name.data(), &nameLen, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data.data()), &dataLen);
        if (r == ERROR_MORE_DATA) {  // a value grew since the size query
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 256);
            --i;
            continue;
        }
        if (r != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS ends the list
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        std::string port(data.data(), dataLen);
        port.resize(port.find('\0') == std::string::npos ? port.size() : port.find('\0'));
        ports.push_back(port);
    }
    RegCloseKey(key);
    return ports;
}

}  // namespace quillet::serial
