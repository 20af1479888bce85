#include <cctype>

#include "cli/arguments/SamePort.h"

namespace quillet::cli {

namespace {

// COM3, com3 and \\.\COM3 name one device.
std::string deviceOf(const std::string& port) {
    // rfind at 0 tests for the prefix; the literal is the four characters \\.\, hence substr(4).
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

// Every earlier name is compared with every later one, so COM3 and \\.\com3 are reported as "COM3
// and \\.\com3 are the same device".
std::string sameDeviceTwice(const std::vector<std::string>& ports) {
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (deviceOf(ports[i]) == deviceOf(ports[j]))
                return ports[j] + " and " + ports[i] + " are the same device";
    return "";
}

}  // namespace quillet::cli
