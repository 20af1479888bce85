// The port list on Windows: the string data of the values under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the order the registry enumerates
// them. The key is opened read-only, so ordinary users see the ports too.
#include <windows.h>

#include "serial/PortList.h"

namespace quillet::serial {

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
